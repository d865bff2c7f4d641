// Debug output kept by a test: one entry per call, with the call (narrow or wide) that sent it.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/debug.h"
#include "tests/support/sim_machine_test.h"

namespace testsupport {

enum class TraceKind { Narrow, Wide };

struct Trace {
    TraceKind kind;
    std::string text;  // wide text as UTF-8
    bool operator==(const Trace& other) const { return kind == other.kind && text == other.text; }
};

inline void PrintTo(const Trace& trace, std::ostream* out) {
    *out << (trace.kind == TraceKind::Narrow ? "narrow \"" : "wide \"") << trace.text << "\"";
}

inline Trace Narrow(std::string text) {
    return Trace{TraceKind::Narrow, std::move(text)};
}
inline Trace Wide(std::string text) {
    return Trace{TraceKind::Wide, std::move(text)};
}

class RecordingDebug : public plat::Debug {
  public:
    void OutputDebugStringA(const char* text) override {
        lines.push_back(Narrow(text != nullptr ? text : ""));
    }
    void OutputDebugStringW(const char16_t* text) override {
        lines.push_back(Wide(text != nullptr ? Utf8(text) : std::string()));
    }
    std::vector<Trace> lines;
};

}  // namespace testsupport
