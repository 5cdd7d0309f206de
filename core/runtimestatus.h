#pragma once
// The bands of a module's runtime status: the number a state sets with
// setRuntimeStatus, which the project tree and the panels colour.
//
//   Idle     0            nothing runs (no colour)
//   Running  1 .. 999     connected, operating (green)
//   Busy     1000 .. 1999 connecting, initialising, a step under way (yellow)
//   Error    2000 and up  stopped on a fault (red)
//
// A module tells its own states apart by numbers inside a band
// (RuntimeStatus::Busy + 1); the band alone decides the colour.
namespace RuntimeStatus {
constexpr int Idle = 0;
constexpr int Running = 1;
constexpr int Busy = 1000;
constexpr int Error = 2000;
} // namespace RuntimeStatus
