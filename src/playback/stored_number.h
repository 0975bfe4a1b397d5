#pragma once
// A setting's column read as a number whatever a store edited by hand put
// there: text that is no number reads as NaN, which the settings' limits
// turn into the setting's default, instead of failing the whole row.

#include "store/database.h"
#include "store/table.h"

#include <cmath>
#include <cstdint>
#include <limits>

inline double StoredNumber(const TField& field)
{
    try {
        return field.AsFloat();
    } catch (const EStoreError&) {
        return std::numeric_limits<double>::quiet_NaN();
    }
}

// The nearest whole number when it fits in 32 bits; `otherwise` when it does
// not or is no number.
inline int32_t StoredWhole(const TField& field, int32_t otherwise)
{
    const double value = std::nearbyint(StoredNumber(field));
    return std::isfinite(value) && value >= std::numeric_limits<int32_t>::min() &&
                   value <= std::numeric_limits<int32_t>::max()
               ? static_cast<int32_t>(value)
               : otherwise;
}
