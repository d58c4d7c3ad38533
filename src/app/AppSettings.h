#pragma once

#include <QString>

// Per-user settings kept in the settings store under
// "Software\\Veltrane\\Tarnwell".
class TAppSettings {
public:
    static constexpr const char* KeyPath = "Software\\Veltrane\\Tarnwell";

    // Whether the start dialog opens with the main window; stored inverted
    // as "NotShowLaunch" ("-1"/"0").
    static bool ShowLaunch;

    // Reads "NotShowLaunch"; a missing value is created empty, so the start
    // dialog shows by default.
    static void Load();
    static void Save();
};
