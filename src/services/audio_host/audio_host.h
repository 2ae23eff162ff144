// The audio host: the machine's input devices and capture streams from them.
//
// The recorder knows a device only by its name. A host enumerates its inputs, names its
// default input, tells a device's own configuration and builds a capture stream that hands
// interleaved samples of that configuration to a data callback on the host's own thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace galvorue {

enum class SampleFormat { kI8, kI16, kI32, kI64, kU8, kU16, kU32, kU64, kF32, kF64 };

// "I8" ... "F64", the names the unsupported-format line prints.
std::string_view sample_format_name(SampleFormat format);

struct InputConfig {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::kF32;
};

struct InputDevice {
  std::string key;           // the host's own identifier
  Result<std::string> name;  // a name that cannot be read is an error
};

// A running capture stream; destroying it stops capture, and no callback runs after that.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual Status start() = 0;
};

// The host's inputs and its default input as one answer: what a command decides from, so
// that the list and the default never come from two different moments.
struct InputDeviceSnapshot {
  Result<std::vector<InputDevice>> devices;
  std::optional<InputDevice> default_device;
};

// Interleaved samples of the stream's format. A null pointer stands for a gap of that
// many samples, which the receiver fills with silence.
using InputDataCallback = std::function<void(const void* data, size_t sample_count)>;
using InputErrorCallback = std::function<void(const std::string& error)>;

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  virtual Result<std::vector<InputDevice>> input_devices() = 0;
  virtual std::optional<InputDevice> default_input_device() = 0;
  // Both of the above; a host that can answer them in one visit to the sound server does.
  virtual InputDeviceSnapshot input_snapshot();
  virtual Result<InputConfig> default_input_config(const InputDevice& device) = 0;
  // Builds a stream that does not run until start().
  virtual Result<std::unique_ptr<InputStream>> build_input_stream(const InputDevice& device,
                                                                  const InputConfig& config,
                                                                  InputDataCallback on_data,
                                                                  InputErrorCallback on_error) = 0;
};

}  // namespace galvorue
