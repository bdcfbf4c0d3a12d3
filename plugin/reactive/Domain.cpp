/*
 * Runs transactions on a process-wide reactive graph: inputs are staged in a list, applied
 * together, and then the nodes depending on them run in sorted order. D::doTransaction takes the
 * lock, opens a TransactionScope and calls its commit(), which leads through InputManager::commit
 * to PropagationEngine::propagate. Leaving the scope without a finished commit empties both lists
 * instead. The links and flags live in the nodes themselves, so they must be reset before a later
 * transaction can queue the same node again.
 */
#include "Domain.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <new>

namespace ferrowind::reactive
{
namespace detail
{
namespace
{
struct DomainState
{
    std::mutex transactionLock;
    PropagationEngine engine;
    InputManager inputManager { engine };
};

// Zero-initialised before any dynamic initialiser runs, so the first DomainInitialiser of any
// translation unit finds the count at 0.
int initialiserCount = 0;
alignas (DomainState) unsigned char domainStorage[sizeof (DomainState)];

DomainState& domainState() { return *std::launder (reinterpret_cast<DomainState*> (domainStorage)); }

std::atomic<std::uint64_t> nextSequence { 0 };

// Per thread, so another thread's transaction does not make this one skip the lock.
thread_local bool threadInTransaction = false;

// a runs before b
bool runsBefore (const Node& a, const Node& b)
{
    if (a.level != b.level)
        return a.level < b.level;

    if (a.isObserver != b.isObserver)
        return a.isObserver;

    return a.sequence < b.sequence;
}

template <typename Fn>
void withTransactionLock (Fn&& fn)
{
    // std::mutex is not recursive: a thread already inside a transaction must not lock it again.
    if (insideTransaction())
    {
        fn();
        return;
    }

    std::lock_guard<std::mutex> lock (D::transactionLock());
    fn();
}
} // namespace

Node::Node (unsigned propagationLevel, bool observerNode)
    : level (propagationLevel), isObserver (observerNode), sequence (nextSequence.fetch_add (1, std::memory_order_relaxed))
{
}

void Node::addDependent (Node& dependent)
{
    withTransactionLock ([&] { dependents.push_back (&dependent); });
}

void Node::removeDependent (Node& dependent)
{
    withTransactionLock ([&] { dependents.erase (std::remove (dependents.begin(), dependents.end(), &dependent), dependents.end()); });
}

void PropagationEngine::trigger (Node& node)
{
    // A node reached through several inputs, or listed twice as a dependent, is still queued once.
    if (node.triggered)
        return;

    node.triggered = true;

    // Walks the links rather than the nodes, so inserting at the head needs no special case. With
    // levels 1 and 3 queued, a node of level 2 stops at the link to 3 and goes between them.
    Node** link = &head;
    while (*link != nullptr && ! runsBefore (node, **link))
        link = &(*link)->nextTriggered;

    node.nextTriggered = *link;
    *link = &node;
}

void PropagationEngine::triggerDependents (const Node& node)
{
    for (auto* dependent : node.dependents)
        trigger (*dependent);
}

void PropagationEngine::propagate()
{
    while (head != nullptr)
    {
        Node& node = *head;
        // Unlinked before it runs, so if evaluate() throws, clear() has only the remaining nodes
        // to reset.
        head = node.nextTriggered;
        node.nextTriggered = nullptr;
        node.triggered = false;

        ++node.evaluations;
        if (node.evaluate())
            triggerDependents (node);
    }
}

void PropagationEngine::clear()
{
    while (head != nullptr)
    {
        Node& node = *head;
        head = node.nextTriggered;
        node.nextTriggered = nullptr;
        node.triggered = false;
    }
}

void InputManager::stage (InputNode& input)
{
    // A signal or observer that sets an input would change the graph while it propagates.
    assert (! propagating);

    // Setting A, B, then A again keeps the order A, B.
    if (input.staged)
        return;

    input.staged = true;
    input.nextStaged = nullptr;

    if (last == nullptr)
        first = &input;
    else
        last->nextStaged = &input;

    last = &input;
}

void InputManager::commit()
{
    propagating = true;

    // Only queues dependents; none runs until every input is applied, so a node reading two
    // changed inputs sees both new values.
    for (auto* input = first; input != nullptr; input = input->nextStaged)
        if (input->apply())
            engine.triggerDependents (*input);

    engine.propagate();
    propagating = false;
    finishAll();
}

void InputManager::discard()
{
    propagating = false;
    engine.clear();
    finishAll();
}

void InputManager::finishAll()
{
    for (auto* input = first; input != nullptr;)
    {
        // Read first, because the next line clears the link.
        auto* next = input->nextStaged;
        input->nextStaged = nullptr;
        input->staged = false;
        input->finish();
        input = next;
    }

    first = last = nullptr;
}

DomainInitialiser::DomainInitialiser()
{
    if (initialiserCount++ == 0)
        new (domainStorage) DomainState();
}

DomainInitialiser::~DomainInitialiser()
{
    if (--initialiserCount == 0)
        domainState().~DomainState();
}

bool insideTransaction() { return threadInTransaction; }

TransactionScope::TransactionScope() { threadInTransaction = true; }

TransactionScope::~TransactionScope()
{
    // Also reached when commit() throws midway, since committed is set only after it returns.
    if (! committed)
        D::inputManager().discard();

    threadInTransaction = false;
}

void TransactionScope::commit()
{
    D::inputManager().commit();
    committed = true;
}
} // namespace detail

std::mutex& D::transactionLock() { return detail::domainState().transactionLock; }
detail::PropagationEngine& D::engine() { return detail::domainState().engine; }
detail::InputManager& D::inputManager() { return detail::domainState().inputManager; }
} // namespace ferrowind::reactive
