// The forms that the print server of a fresh English Windows XP machine has built in.
#pragma once

#include <cstdint>
#include <vector>

namespace plat::sim {

// Sizes in thousandths of a millimetre; the imageable area is the whole sheet.
struct BuiltInForm {
    const char16_t* name;
    int32_t width;
    int32_t height;
};

const std::vector<BuiltInForm>& BuiltInForms();

}  // namespace plat::sim
