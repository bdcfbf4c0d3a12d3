#pragma once

// The nodal DK method written out plainly for the reference implementations the tests compare the
// stages with: dynamic matrices, elements stamped from a table, the ground row and column dropped,
// the system inverted and the pair voltages selected row by row.
#include <Eigen/Dense>

#include <utility>
#include <vector>

namespace ferrowind::testing::plain
{
using Eigen::MatrixXd;
using Pairs = std::vector<std::pair<int, int>>;

// A resistor or capacitor between nodes a and b; the capacitors are the states, in table order.
struct Element
{
    bool capacitor;
    int a, b;
    double value;
};

// The stamped system over `variables` unknowns (ground, the other nodes, then source currents).
// The caller adds its sources to m and inputInjection and its port currents to portInjection.
struct NodalSystem
{
    MatrixXd m, stateInjection, inputInjection, portInjection, companion;
    Pairs statePairs;
};

inline NodalSystem stampElements (const std::vector<Element>& netlist, double fs, int variables, int inputs, int ports)
{
    int states = 0;
    for (const auto& e : netlist)
        states += e.capacitor ? 1 : 0;

    NodalSystem s { MatrixXd::Zero (variables, variables), MatrixXd::Zero (variables, states), MatrixXd::Zero (variables, inputs),
                    MatrixXd::Zero (variables, ports), MatrixXd::Zero (states, states), {} };

    for (const auto& e : netlist)
    {
        // Trapezoidal companion conductance 2 fs C for a capacitor.
        const double y = e.capacitor ? 2.0 * fs * e.value : 1.0 / e.value;
        s.m (e.a, e.a) += y;
        s.m (e.b, e.b) += y;
        s.m (e.a, e.b) -= y;
        s.m (e.b, e.a) -= y;

        if (e.capacitor)
        {
            const int k = (int) s.statePairs.size();
            s.statePairs.emplace_back (e.a, e.b);
            s.stateInjection (e.a, k) = 1.0;
            s.stateInjection (e.b, k) = -1.0;
            s.companion (k, k) = 2.0 * y;
        }
    }
    return s;
}

struct StateSpace
{
    MatrixXd A, B, C, D, E, F, G, H, K;
};

//   x' = A x + B u + C i,   p = G x + H u (port voltages p + K i),   y = D x + E u + F i
inline StateSpace discretise (const NodalSystem& s, const Pairs& ports, const Pairs& outputs)
{
    const auto n = s.m.rows() - 1;
    const MatrixXd sInverse = s.m.bottomRightCorner (n, n).partialPivLu().inverse();

    const auto solve = [&] (const MatrixXd& injection) {
        MatrixXd v = MatrixXd::Zero (n + 1, injection.cols());
        v.bottomRows (n) = sInverse * injection.bottomRows (n);
        return v;
    };
    const MatrixXd vx = solve (s.stateInjection), vu = solve (s.inputInjection), vn = solve (s.portInjection);

    const auto select = [] (const Pairs& pairs, const MatrixXd& v) {
        MatrixXd r (pairs.size(), v.cols());
        for (size_t k = 0; k < pairs.size(); ++k)
            r.row ((Eigen::Index) k) = v.row (pairs[k].first) - v.row (pairs[k].second);
        return r;
    };

    const auto states = s.companion.rows();
    return { s.companion * select (s.statePairs, vx) - MatrixXd::Identity (states, states),
             s.companion * select (s.statePairs, vu),
             s.companion * select (s.statePairs, vn),
             select (outputs, vx),
             select (outputs, vu),
             select (outputs, vn),
             select (ports, vx),
             select (ports, vu),
             select (ports, vn) };
}
} // namespace ferrowind::testing::plain
