#pragma once

#include "Domain.h"
#include "Nodes.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

// Handles to the nodes of domain D. Vars, event sources and signals are shared handles to
// reference-counted nodes: a signal keeps its inputs alive, an event source its observers.
namespace ferrowind::reactive
{
// An input holding a value. Setting it to a value equal to the current one (for floating point:
// or to a NaN) changes nothing and triggers nothing. Outside a transaction a set is a
// transaction of its own; inside one, the new value is applied when the transaction's function
// returns, and value() reports the old one until then.
template <typename T>
class Var
{
public:
    explicit Var (const T& initial) : node (std::make_shared<detail::VarNode<T>> (initial)) {}

    void set (const T& v)
    {
        auto& target = *node;
        D::doTransaction ([&] { target.stage (v); });
    }

    const T& value() const { return node->value(); }

    detail::ValueRef<T> ref() const { return { node, node.get() }; }

private:
    std::shared_ptr<detail::VarNode<T>> node;
};

// An input that carries values only for the transaction they were emitted in. Each emit
// outside a transaction is a transaction of its own; inside one, the events collect in order
// and the source's observers see all of them once.
template <typename T>
class EventSource
{
public:
    EventSource() : node (std::make_shared<detail::EventSourceNode<T>>()) {}

    void emit (const T& v)
    {
        auto& target = *node;
        D::doTransaction ([&] { target.emit (v); });
    }

    detail::EventSourceNode<T>& sourceNode() const { return *node; }

private:
    std::shared_ptr<detail::EventSourceNode<T>> node;
};

// A value computed from one or more Vars or signals; built by makeSignal.
template <typename T>
class Signal
{
public:
    explicit Signal (detail::ValueRef<T> nodeRef) : reference (std::move (nodeRef)) {}

    const T& value() const { return reference.holder->value(); }

    // How often the function has run, the evaluation at build time included. Read it only
    // while no other thread runs a transaction that reaches this signal.
    std::uint32_t evaluations() const { return reference.node->evaluations; }

    detail::ValueRef<T> ref() const { return reference; }

private:
    detail::ValueRef<T> reference;
};

// Names an observer; the observer itself belongs to its event source.
class Observer
{
public:
    explicit Observer (const detail::Node& observerNode) : node (&observerNode) {}

    std::uint32_t evaluations() const { return node->evaluations; }

private:
    const detail::Node* node;
};

// A signal whose value is fn (input values...), inputs in the order given. Its propagation
// level is one more than the highest level among its inputs; it runs at most once per
// transaction, after all of them.
template <typename Fn, typename... Inputs>
auto makeSignal (Fn&& fn, const Inputs&... inputs)
{
    static_assert (sizeof... (Inputs) > 0, "a signal needs an input");

    using Function = std::decay_t<Fn>;
    using T = std::decay_t<std::invoke_result_t<Function&, const decltype (inputs.value())&...>>;
    using NodeType = detail::SignalNode<T, Function, std::decay_t<decltype (inputs.value())>...>;

    auto node = std::make_shared<NodeType> (Function (std::forward<Fn> (fn)), inputs.ref()...);
    const detail::ValueHolder<T>* holder = node.get();
    return Signal<T> (detail::ValueRef<T> { std::move (node), holder });
}

// Calls fn (v) for every value v emitted on `source` in a transaction, in emission order, one
// level above the source. Attached for the life of the source.
template <typename T, typename Fn>
Observer observe (const EventSource<T>& source, Fn&& fn)
{
    using Function = std::decay_t<Fn>;
    auto& sourceNode = source.sourceNode();
    return Observer (sourceNode.attach (std::make_unique<detail::ObserverNode<T, Function>> (sourceNode, Function (std::forward<Fn> (fn)))));
}
} // namespace ferrowind::reactive
