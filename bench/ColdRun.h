#pragma once
// A cold figure: the work run once in a new child process (fork), as a user first meets it in
// the app's process: its output lands in memory the process has never touched (the kernel maps
// and zeroes each page at its first write), nothing of it is in the caches.
//
//   for (auto _ : state) {                       // with ->UseManualTime()
//     double s = Bench::ColdRun([&] { Prepare(); }, [&] { Import(); });
//     if (s < 0) { state.SkipWithError("..."); break; }
//     state.SetIterationTime(s);
//   }
//
// `prepare` runs untimed in the child first (the file as downloaded, say); `work` is timed. The
// child's seconds come back through a pipe; a negative value when the child failed or `work` threw.
// ColdMeasure is the same where the work times itself (a span inside a frame, a tool's own
// figure): `measure` returns the seconds, negative for a failure. Whatever the child leaves on
// disk is the caller's to remove: the child ends without running destructors.

#include <cstddef>
#include <functional>

namespace Tervane::Bench {

double ColdRun(const std::function<void()>& prepare, const std::function<void()>& work);
double ColdMeasure(const std::function<void()>& prepare, const std::function<double()>& measure);
// The cold baseline of a cold figure: `size` bytes copied into memory never touched, in a new
// child process.
double ColdCopy(const void* data, std::size_t size);

}  // namespace Tervane::Bench
