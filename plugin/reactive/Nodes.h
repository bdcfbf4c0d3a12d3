#pragma once

#include "Domain.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// The node classes behind the handles of Reactive.h.
namespace ferrowind::reactive::detail
{
// Change detection: a value equal to the stored one propagates nothing. A NaN counts as equal to
// any value, so a floating-point input never takes one on.
template <typename T>
bool sameValue (const T& a, const T& b)
{
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan (a) || std::isnan (b) || a == b;
    else
        return a == b;
}

// The current value of a Var or a signal.
template <typename T>
class ValueHolder
{
public:
    explicit ValueHolder (T initial) : currentValue (std::move (initial)) {}

    const T& value() const { return currentValue; }

protected:
    T currentValue;
};

// What a signal keeps of one of its inputs: a reference that keeps the node alive, and where to
// read its value.
template <typename T>
struct ValueRef
{
    std::shared_ptr<Node> node;
    const ValueHolder<T>* holder = nullptr;
};

template <typename T>
class VarNode final : public InputNode, public ValueHolder<T>
{
public:
    explicit VarNode (const T& initial) : ValueHolder<T> (initial), next (initial) {}

    // Called inside a transaction. The last value set in the transaction counts.
    void stage (const T& v)
    {
        if (staged)
        {
            if (! sameValue (v, next))
                next = v;
        }
        else if (! sameValue (v, this->currentValue))
        {
            next = v;
            D::inputManager().stage (*this);
        }
    }

    bool apply() override
    {
        if (sameValue (next, this->currentValue))
            return false;

        this->currentValue = next;
        return true;
    }

private:
    T next;
};

template <typename T>
class EventSourceNode final : public InputNode
{
public:
    // Room for the events of an ordinary transaction, so that emitting does not allocate.
    static constexpr std::size_t reservedEvents = 8;

    EventSourceNode() { events.reserve (reservedEvents); }

    void emit (const T& v)
    {
        events.push_back (v);
        D::inputManager().stage (*this);
    }

    bool apply() override { return ! events.empty(); }
    void finish() override { events.clear(); }

    // Observers are owned by the source they observe and live exactly as long as it does.
    Node& attach (std::unique_ptr<Node> observer)
    {
        auto& added = *observer;
        observers.push_back (std::move (observer));
        addDependent (added);
        return added;
    }

    const std::vector<T>& pendingEvents() const { return events; }

private:
    std::vector<T> events;
    std::vector<std::unique_ptr<Node>> observers;
};

template <typename T, typename Fn>
class ObserverNode final : public Node
{
public:
    ObserverNode (const EventSourceNode<T>& observed, Fn&& function)
        : Node (observed.level + 1, true), source (observed), fn (std::move (function))
    {
    }

    // Every event of the transaction, in emission order.
    bool evaluate() override
    {
        for (const auto& event : source.pendingEvents())
            fn (event);

        return false;
    }

private:
    const EventSourceNode<T>& source;
    Fn fn;
};

template <typename T, typename Fn, typename... Inputs>
class SignalNode final : public Node, public ValueHolder<T>
{
public:
    // Evaluated once with the inputs' values of this moment; building triggers nothing.
    SignalNode (Fn&& function, ValueRef<Inputs>... ins)
        : Node (1 + std::max ({ ins.node->level... }), false),
          ValueHolder<T> (function (ins.holder->value()...)),
          fn (std::move (function)),
          inputs (std::move (ins)...)
    {
        evaluations = 1;
        std::apply ([this] (auto&... in) { (in.node->addDependent (*this), ...); }, inputs);
    }

    ~SignalNode() override
    {
        std::apply ([this] (auto&... in) { (in.node->removeDependent (*this), ...); }, inputs);
    }

    // The function always runs in full; only a new value triggers the dependents.
    bool evaluate() override
    {
        T result = std::apply ([this] (const auto&... in) { return fn (in.holder->value()...); }, inputs);

        if (result == this->currentValue)
            return false;

        this->currentValue = std::move (result);
        return true;
    }

private:
    Fn fn;
    std::tuple<ValueRef<Inputs>...> inputs;
};
} // namespace ferrowind::reactive::detail
