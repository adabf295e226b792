#pragma once
// A large buffer's fresh pages fault in one by one as they are first written (4 KiB each, a few
// microseconds apiece on a virtual machine) and are unmapped one by one when it goes. Where the
// kernel gives huge pages on request, the whole 2 MiB stretches inside the buffer ask for them.
// A hint only: nothing changes if it is refused, and buffers under 4 MiB are left alone.
//   body.reserve(length);
//   Host::AdviseHugePages(body.data(), body.capacity());   // before the first write
// Any thread.

#include <cstddef>
#include <cstdint>

namespace Tervane::Host {

void AdviseHugePages(std::uint8_t* data, std::size_t size);

}  // namespace Tervane::Host
