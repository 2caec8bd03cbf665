#pragma once

#include <QMetaType>

#include <optional>

namespace hourlet::state {

// The appearance setting: follow the system, or always light or dark. Stored as its raw value.
enum class AppearanceMode : qint64 {
    automatic = 0, // "auto": follows the system's appearance
    light = 1,
    dark = 2,
};

// 0, 1 and 2 give a mode; any other number gives nothing.
inline std::optional<AppearanceMode> appearanceModeFromRawValue(qint64 rawValue)
{
    switch (rawValue) {
    case 0:
        return AppearanceMode::automatic;
    case 1:
        return AppearanceMode::light;
    case 2:
        return AppearanceMode::dark;
    default:
        return std::nullopt;
    }
}

inline qint64 rawValue(AppearanceMode mode)
{
    return qint64(mode);
}

} // namespace hourlet::state

Q_DECLARE_METATYPE(hourlet::state::AppearanceMode)
