#pragma once

#include <QString>

// Process-wide settings read once at start-up from "config.ini" in the
// application-data folder. Tarnwell never writes that file; a missing or
// malformed file leaves the defaults.
class TConfigSettings {
public:
    static constexpr int DefaultReadBuffer = 50;

    // [DBExport] NotCreateEmptyExportFile: skip an item whose source has no records.
    static bool NotCreateEmptyExportFile;
    // [DBRead] ReadBuffer, or [Unload] ReadBuffer when that reads 50; a value
    // of 0 or less, or above 65535, counts as 50.
    static int ReadBuffer;
    // [DBImport] DefaultFieldType: the default target field type of the type maps.
    static QString DefaultFieldType;
    // [PostgreSQL] LockTimeout and StatementTimeout, in seconds: how long a
    // statement of the target may wait for a lock (default 60) and run at all
    // (default 0, no limit) before the server cancels it. Negative values
    // count as 0.
    static constexpr int DefaultLockTimeout = 60;
    static int LockTimeout;
    static int StatementTimeout;
    // [MongoDB] SplitOnFerretDB: parallel workers read parts of one
    // collection on FerretDB too (default no: FerretDB reads every document
    // of a collection for a range of _id values, so each part costs the
    // server a whole read).
    static bool SplitOnFerretDB;

    static void Reset();
    // Resets to the defaults, then reads the file when it exists.
    static void LoadFrom(const QString& fileName);
    // LoadFrom the config.ini of the application-data folder.
    static void Load();
};
