#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

// A small reactive kit: Vars, event sources, signals and observers that live in one process-wide
// domain D and change together in transactions. Propagation is sequential and in topological
// order: the nodes a transaction triggers run once each, by increasing propagation level, on the
// thread that runs the transaction, before it returns.
//
// The graph's shape is fixed when it is built: a node's dependents are recorded while its
// dependents are constructed and never change while transactions run, so a transaction walks
// intrusive lists only and allocates nothing of its own.
namespace ferrowind::reactive
{
namespace detail
{
// One node of the graph. Inputs (Vars, event sources) have level 0; every other node has one
// more than the highest level among its inputs, so a node always runs after everything it reads.
class Node
{
public:
    Node (unsigned propagationLevel, bool observerNode);
    virtual ~Node() = default;

    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;

    // Runs the node's function once; true when its dependents must run in this transaction.
    virtual bool evaluate() { return false; }

    // Records `dependent` as reading this node, and forgets it again. Both take transactionLock
    // unless the calling thread already holds it.
    void addDependent (Node& dependent);
    void removeDependent (Node& dependent);

    const unsigned level;
    // Of two triggered nodes of the same level, an observer runs first: an observer reacts to
    // the events of the transaction with the engine configuration the transaction started from.
    const bool isObserver;
    // Creation order; orders nodes of equal level and kind, so that a run is reproducible.
    const std::uint64_t sequence;

    std::vector<Node*> dependents;

    // How often the node's function has run, its evaluation at build time included.
    std::uint32_t evaluations = 0;

    // Links of the propagation queue (owned by PropagationEngine).
    Node* nextTriggered = nullptr;
    bool triggered = false;
};

// A node that a transaction writes: a Var or an event source.
class InputNode : public Node
{
public:
    InputNode() : Node (0, false) {}

    // Takes over what the transaction staged; true when the node's dependents must run.
    virtual bool apply() = 0;
    // Called once propagation has finished: drops what must not outlive the transaction.
    virtual void finish() {}

    // Links of the input manager's list of staged inputs.
    InputNode* nextStaged = nullptr;
    bool staged = false;
};

// The sequential topological-order engine: a queue of triggered nodes kept sorted by
// (level, observers first, creation order); each node is queued at most once per transaction.
class PropagationEngine
{
public:
    void trigger (Node& node);
    void triggerDependents (const Node& node);

    // Runs every queued node in order; the nodes they trigger join the queue behind them.
    void propagate();
    void clear();

private:
    Node* head = nullptr;
};

// Collects the inputs of a transaction in the order they were first set, and hands them to the
// engine when the transaction's function has returned.
class InputManager
{
public:
    explicit InputManager (PropagationEngine& engineToUse) : engine (engineToUse) {}

    void stage (InputNode& input);

    // Applies the staged inputs in order, propagates, then lets every input finish.
    void commit();
    // Forgets the staged inputs and queued nodes, for a transaction that ends by an exception.
    void discard();

    bool isPropagating() const { return propagating; }

private:
    void finishAll();

    PropagationEngine& engine;
    InputNode* first = nullptr;
    InputNode* last = nullptr;
    bool propagating = false;
};

// Builds the domain's lock, engine and input manager the first time one of these is constructed
// (at load time, by every translation unit that includes this header) and destroys them, input
// manager first, when the last one goes at unload.
struct DomainInitialiser
{
    DomainInitialiser();
    ~DomainInitialiser();
};

// True while the calling thread runs a transaction (it holds transactionLock).
bool insideTransaction();

// Marks the calling thread as inside a transaction; commits on commit(), discards otherwise.
class TransactionScope
{
public:
    TransactionScope();
    ~TransactionScope();

    TransactionScope (const TransactionScope&) = delete;
    TransactionScope& operator= (const TransactionScope&) = delete;

    void commit();

private:
    bool committed = false;
};
} // namespace detail

// The program's reactive domain. Every node belongs to it; its engine and input manager are
// shared by all nodes of the process.
class D
{
public:
    // Runs `fn`, in which Vars may be set and events emitted without propagating, then applies
    // those inputs and propagates once. transactionLock is held throughout. A transaction started
    // inside another one on the same thread joins it.
    template <typename Fn>
    static void doTransaction (Fn&& fn)
    {
        if (detail::insideTransaction())
        {
            fn();
            return;
        }

        std::lock_guard<std::mutex> lock (transactionLock());
        detail::TransactionScope scope;
        fn();
        scope.commit();
    }

    // Process-wide: transactions of every graph in the process run one at a time.
    static std::mutex& transactionLock();

    static detail::PropagationEngine& engine();
    static detail::InputManager& inputManager();
};

// One per translation unit; see DomainInitialiser.
static const detail::DomainInitialiser initReactiveDomain;
} // namespace ferrowind::reactive
