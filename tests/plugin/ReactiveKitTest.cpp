/*
 * Builds small reactive graphs inside the test bodies and checks which functions run, in what
 * order and on which values. Var and EventSource objects are the inputs; makeSignal derives a
 * value from inputs or other signals, and observe attaches a callback to events. Changes are
 * collected in D::doTransaction, or by a lone set or emit, and propagate when that transaction
 * ends. A signal runs once while it is built, so tests clear their records before the step they
 * measure, and a signal's evaluations() includes that first run.
 */
#include "plugin/reactive/Reactive.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace ferrowind::reactive;
using ferrowind::testing::ScopedRealtimeCheck;

// Records which node functions ran, in order.
struct Trace
{
    // Node functions hold a reference to the Trace, so tests declare it ahead of the signals to
    // make it outlive them.
    std::vector<std::string> calls;
    void operator() (const char* name) { calls.emplace_back (name); }
};

// Propagation goes level by level. twice and late share level 1, so late runs before plusOne at
// level 2 although plusOne was built first. Running sum as soon as a changed would add 5 to the
// old plusOne, 3, and give 8.
TEST (ReactiveKit, DependentsRunOnceAfterAllTheirInputsInLevelOrder)
{
    // a ─► twice ─► plusOne ─┐
    // └──────────────────────┴─► sum      (sum has level 3 although one input has level 0)
    // b ─► late                           (level 1, built last: creation order alone would run it last)
    Trace trace;
    Var<std::uint32_t> a { 1 }, b { 0 };
    auto twice = makeSignal ([&] (std::uint32_t v) { trace ("twice"); return 2 * v; }, a);
    auto plusOne = makeSignal ([&] (std::uint32_t v) { trace ("plusOne"); return v + 1; }, twice);
    auto sum = makeSignal ([&] (std::uint32_t v, std::uint32_t p) { trace ("sum"); return v + p; }, a, plusOne);
    auto late = makeSignal ([&] (std::uint32_t v) { trace ("late"); return v; }, b);

    // With a at 1, twice is 2, plusOne is 3 and sum is 1 + 3, computed while the graph was built.
    ASSERT_EQ (sum.value(), 4u);
    trace.calls.clear();

    D::doTransaction ([&] {
        a.set (5);
        b.set (1);
    });

    EXPECT_EQ (trace.calls, (std::vector<std::string> { "twice", "late", "plusOne", "sum" }));
    EXPECT_EQ (sum.value(), 16u) << "sum must see the new value of every input";
}

TEST (ReactiveKit, ASignalOverInputsSetTogetherRunsOncePerTransaction)
{
    Var<std::uint32_t> a { 1 }, b { 2 }, c { 3 };
    std::vector<std::uint32_t> seen;
    auto combined = makeSignal ([&] (std::uint32_t x, std::uint32_t y, std::uint32_t z) {
        // The weights keep the inputs apart in one number, so a run that mixed old and new values
        // would show: with only a updated, v would be 423.
        const auto v = x * 100 + y * 10 + z;
        seen.push_back (v);
        return v;
    }, a, b, c);
    seen.clear();

    D::doTransaction ([&] {
        a.set (4);
        b.set (5);
        c.set (6);
        EXPECT_EQ (a.value(), 1u) << "an input keeps its old value until the transaction ends";
        EXPECT_TRUE (seen.empty()) << "nothing propagates inside the transaction";
    });

    EXPECT_EQ (seen, (std::vector<std::uint32_t> { 456 }));
    // One run when the signal was built and one for the transaction, not one per set.
    EXPECT_EQ (combined.evaluations(), 2u);
}

// What counts is the value before the transaction against the last one set in it. In the last case
// 3 and then 7 end where they started, so the signal does not run.
TEST (ReactiveKit, WhatASetTriggersDependsOnTheValueTheTransactionEndsWith)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint32_t> sets; // in one transaction, starting from 7
        std::uint32_t expectedValue;
        std::uint32_t expectedRuns;
    };

    const Case cases[] = {
        { "the current value", { 7 }, 7, 0 },
        { "a new value", { 8 }, 8, 1 },
        { "the last of several values", { 1, 2, 9 }, 9, 1 },
        { "away and back again", { 3, 7 }, 7, 0 },
    };

    for (const auto& c : cases)
    {
        Var<std::uint32_t> v { 7 };
        auto s = makeSignal ([] (std::uint32_t x) { return x; }, v);

        D::doTransaction ([&] {
            for (auto value : c.sets)
                v.set (value);
        });

        EXPECT_EQ (v.value(), c.expectedValue) << c.name;
        EXPECT_EQ (s.value(), c.expectedValue) << c.name;
        EXPECT_EQ (s.evaluations() - 1, c.expectedRuns) << c.name;
    }
}

// NaN is unequal even to itself, so a plain test for change would take it as a new value. It has
// to be dropped when it is set, not when the transaction ends, or it would displace the 48000 set
// just before it.
TEST (ReactiveKit, ADoubleVarIgnoresNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Var<double> rate { 44100.0 };
    auto s = makeSignal ([] (double r) { return r; }, rate);

    rate.set (nan);
    EXPECT_EQ (rate.value(), 44100.0);
    EXPECT_EQ (s.evaluations(), 1u);

    // A NaN after a real value in the same transaction does not replace it.
    D::doTransaction ([&] {
        rate.set (48000.0);
        rate.set (nan);
    });
    EXPECT_EQ (rate.value(), 48000.0);
    EXPECT_EQ (s.evaluations(), 2u);
}

// A signal that ran passes a change on only if its result differs from the one it held. Going from
// 1 to 3 leaves parity at 1 and stops there; going on to 4 makes it 0 and lets downstream run.
TEST (ReactiveKit, AnUnchangedSignalValueStopsPropagation)
{
    Var<std::uint32_t> a { 1 };
    auto parity = makeSignal ([] (std::uint32_t v) { return v % 2; }, a);
    int downstreamRuns = 0;
    auto downstream = makeSignal ([&] (std::uint32_t p) { ++downstreamRuns; return p; }, parity);
    downstreamRuns = 0;

    a.set (3); // parity runs in full, gives 1 again
    EXPECT_EQ (parity.evaluations(), 2u);
    EXPECT_EQ (downstreamRuns, 0);

    a.set (4);
    EXPECT_EQ (downstreamRuns, 1);
    EXPECT_EQ (downstream.value(), 0u);
}

TEST (ReactiveKit, TupleSignalsCompareElementByElement)
{
    struct Rates
    {
        double base;
        std::uint32_t ratio;
        std::uint32_t index;
        // Changes of a Rates signal are judged by this operator, so a field left out here could
        // change without the dependents running.
        bool operator== (const Rates& o) const { return base == o.base && ratio == o.ratio && index == o.index; }
    };

    Var<double> host { 88200.0 };
    auto rates = makeSignal ([] (double h) {
        // 88200 and 176400 both end at ratio 8; 96000 changes the base.
        return Rates { std::fmod (h, 44100.0) == 0.0 ? 44100.0 : 48000.0, 8, 2 };
    }, host);
    int routingRuns = 0;
    auto routing = makeSignal ([&] (const Rates& r) { ++routingRuns; return r.index; }, rates);
    routingRuns = 0;

    // 176400 is 4 * 44100, so fmod gives 0 as it did for 88200 and the struct comes out equal.
    host.set (176400.0);
    EXPECT_EQ (routingRuns, 0);
    // 96000 leaves a remainder of 7800, so base becomes 48000. One differing field is enough to
    // run routing, whose own result stays 2.
    host.set (96000.0);
    EXPECT_EQ (routingRuns, 1);
    EXPECT_EQ (routing.value(), 2u);
}

TEST (ReactiveKit, ObserversSeeEveryEventOfATransactionInOrderOnce)
{
    EventSource<double> levels;
    std::vector<std::vector<double>> batches;
    std::vector<double> current;
    auto observer = observe (levels, [&] (double v) { current.push_back (v); });
    Var<std::uint32_t> other { 0 };
    // Called after each transaction, so that an entry of batches holds what that transaction
    // delivered; an empty entry means the observer stayed silent.
    auto closeBatch = [&] {
        batches.push_back (current);
        current.clear();
    };

    D::doTransaction ([&] {
        levels.emit (0.5);
        levels.emit (0.25);
    });
    closeBatch();
    other.set (1); // no events: the observer does not run, old events are gone
    closeBatch();
    levels.emit (2.0);
    closeBatch();
    D::doTransaction ([&] { levels.emit (2.0); }); // events are not compared: a repeat is delivered
    closeBatch();

    EXPECT_EQ (batches, (std::vector<std::vector<double>> { { 0.5, 0.25 }, {}, { 2.0 }, { 2.0 } }));
    // Counts transactions that brought events, not events: 0.5 and 0.25 share one run. Building
    // the observer adds none, unlike a signal.
    EXPECT_EQ (observer.evaluations(), 3u);
}

TEST (ReactiveKit, ObserversRunBeforeSignalsOfTheirLevel)
{
    Trace trace;
    Var<std::uint32_t> v { 0 };
    EventSource<double> e;
    // Built first, so only the observer rule can put the observer ahead of it.
    auto s = makeSignal ([&] (std::uint32_t x) { trace ("signal"); return x; }, v);
    // The returned handle is dropped, and the observer still has to run below, so its life does
    // not depend on that handle.
    observe (e, [&] (double) { trace ("observer"); });
    trace.calls.clear();

    D::doTransaction ([&] {
        v.set (1);
        e.emit (1.0);
    });

    EXPECT_EQ (trace.calls, (std::vector<std::string> { "observer", "signal" }));
}

TEST (ReactiveKit, TheTransactionLockIsHeldWhileInputsCollectAndWhilePropagating)
{
    // Tells whether another thread is shut out at this moment. It needs a thread of its own, since
    // a transaction can nest on the thread that already holds the lock. try_lock returns at once,
    // so joining the probe inside a transaction does not deadlock.
    auto lockIsTakenElsewhere = [] {
        bool taken = false;
        std::thread probe ([&] {
            taken = ! D::transactionLock().try_lock();
            if (! taken)
                D::transactionLock().unlock();
        });
        probe.join();
        return taken;
    };

    Var<std::uint32_t> v { 0 };
    bool heldWhilePropagating = false;
    auto s = makeSignal ([&] (std::uint32_t x) {
        // Skips the run made at construction, so the flag speaks for the v.set (1) below.
        if (x != 0)
            heldWhilePropagating = lockIsTakenElsewhere();
        return x;
    }, v);

    bool heldWhileCollecting = false;
    D::doTransaction ([&] { heldWhileCollecting = lockIsTakenElsewhere(); });
    v.set (1); // a lone set is a transaction of its own

    EXPECT_TRUE (heldWhileCollecting);
    EXPECT_TRUE (heldWhilePropagating);
    EXPECT_FALSE (lockIsTakenElsewhere());
}

TEST (ReactiveKit, ATransactionInsideATransactionJoinsIt)
{
    Var<std::uint32_t> a { 0 }, b { 0 };
    auto s = makeSignal ([] (std::uint32_t x, std::uint32_t y) { return x + y; }, a, b);

    D::doTransaction ([&] {
        a.set (1);
        // The end of the inner block must not propagate: s still reads 0 after it, where an early
        // propagation would already give 3.
        D::doTransaction ([&] { b.set (2); });
        EXPECT_EQ (s.value(), 0u);
    });

    EXPECT_EQ (s.value(), 3u);
    EXPECT_EQ (s.evaluations(), 2u);
}

TEST (ReactiveKit, ATransactionLeftByAnExceptionChangesNothing)
{
    Var<std::uint32_t> a { 0 };
    EventSource<double> e;
    int observed = 0;
    observe (e, [&] (double) { ++observed; });
    auto s = makeSignal ([] (std::uint32_t x) { return x; }, a);

    EXPECT_THROW (D::doTransaction ([&] {
        a.set (1);
        e.emit (1.0);
        throw std::runtime_error ("abandoned");
    }), std::runtime_error);

    EXPECT_EQ (a.value(), 0u);
    EXPECT_EQ (observed, 0);

    // An event left over from the abandoned transaction would be delivered by this one and raise
    // observed to 1.
    a.set (2); // the next transaction is not disturbed by the abandoned one
    EXPECT_EQ (s.value(), 2u);
    EXPECT_EQ (observed, 0);
}

TEST (ReactiveKit, SignalsKeepTheirInputsAliveAndLeaveThemCleanly)
{
    auto a = std::make_unique<Var<std::uint32_t>> (1u);
    auto s = std::make_unique<Signal<std::uint32_t>> (makeSignal ([] (std::uint32_t x) { return x + 1; }, *a));
    auto t = makeSignal ([] (std::uint32_t x) { return x * 10; }, *s);

    // The Var's handle goes; the signals still hold its node.
    const auto inputRef = a->ref();
    a.reset();
    s.reset();
    // s was 1 + 1 and t is 2 * 10; the value stays readable with both inner handles gone.
    EXPECT_EQ (t.value(), 20u);

    // A destroyed signal is no longer a dependent: setting its input must not reach it.
    Var<std::uint32_t> b { 0 };
    {
        auto gone = makeSignal ([] (std::uint32_t x) { return x; }, b);
    }
    b.set (5);
    EXPECT_EQ (b.value(), 5u);
    EXPECT_EQ (inputRef.holder->value(), 1u);
}

TEST (ReactiveKit, ASetOrEmitTakesOnlyTheTransactionLockAndAllocatesNothing)
{
    Var<std::uint32_t> drive { 0 }, tone { 16 }, level { 32 };
    std::uint32_t applied = 0;
    // Values from 0 to 64 act as digits in base 65 (65 * 65 = 4225), so each combination has its
    // own index. With the three at 64 it is 270400 + 4160 + 64 = 274624.
    auto index = makeSignal ([&] (std::uint32_t d, std::uint32_t t, std::uint32_t l) { return applied = d * 4225 + t * 65 + l; },
                             drive, tone, level);
    EventSource<double> events;
    double lastEvent = 0.0;
    observe (events, [&] (double v) { lastEvent = v; });

    // Starts after the graph is built, so that the cost of building stays out of the count.
    ScopedRealtimeCheck check;
    drive.set (64);
    D::doTransaction ([&] {
        tone.set (64);
        level.set (64);
        for (int k = 0; k < 8; ++k)
            events.emit (k);
    });
    // Read before the assertions, so that whatever they allocate or lock is not counted.
    const auto counters = check.counters();

    EXPECT_EQ (counters.allocations, 0u);
    if (ferrowind::testing::mutexLocksAreCounted())
    {
        // drive.set is one transaction and the block is the other; the two sets and eight emits
        // inside the block add no lock.
        EXPECT_EQ (counters.mutexLocks, 2u) << "one transactionLock per transaction, nothing else";
    }
    EXPECT_EQ (applied, 274624u);
    EXPECT_EQ (lastEvent, 7.0);
    EXPECT_EQ (index.value(), 274624u);
}

// Four threads drive two graphs, two threads to each. Propagations may not overlap even across
// graphs, because one transaction lock serves them both.
TEST (ReactiveKit, TransactionsOfSeparateGraphsOnManyThreadsNeverOverlap)
{
    // Each graph's signal tracks how many propagations are inside some signal at once.
    std::atomic<int> inside { 0 };
    std::atomic<int> overlaps { 0 };

    struct Graph
    {
        // Has to be declared before output, whose initialiser reads it.
        Var<std::uint32_t> input { 0 };
        EventSource<double> events;
        Signal<std::uint32_t> output;
        // A plain integer written from several threads; the lock held while propagating is what
        // keeps the sum exact.
        std::uint32_t observedSum = 0;

        Graph (std::atomic<int>& in, std::atomic<int>& bad)
            : output (makeSignal ([&in, &bad] (std::uint32_t v) {
                  // Finding another signal already inside counts as an overlap. The yield before
                  // leaving gives other threads a chance to run into the window.
                  if (in.fetch_add (1) != 0)
                      bad.fetch_add (1);
                  std::this_thread::yield();
                  in.fetch_sub (1);
                  return v;
              }, input))
        {
            // Captures this, so a Graph has to stay where it was built.
            observe (events, [this] (double v) { observedSum += static_cast<std::uint32_t> (v); });
        }
    };

    Graph first (inside, overlaps), second (inside, overlaps);
    constexpr int iterations = 2000;
    std::vector<std::thread> threads;

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t] {
            auto& g = (t % 2 == 0) ? first : second;
            for (int k = 1; k <= iterations; ++k)
            {
                if (k % 3 == 0)
                    g.events.emit (1.0);
                else
                    D::doTransaction ([&] {
                        // k * 4 + t differs for each thread and round, so the set is a real change
                        // and the signal runs.
                        g.input.set (static_cast<std::uint32_t> (k * 4 + t));
                        g.events.emit (1.0);
                    });
            }
        });

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (overlaps.load(), 0);
    // Both branches emit one event of 1.0 per round, so two threads with 2000 rounds each give
    // 4000 per graph.
    EXPECT_EQ (first.observedSum, 2u * iterations);
    EXPECT_EQ (second.observedSum, 2u * iterations);
}
} // namespace
