/*
 * Gives the fuzz targets one shared setup per process inside a private temporary folder. home()
 * creates that folder on first use and has it deleted at exit; Init() points HOME and the XDG
 * folders into it, fixes US English regional settings and starts the application, all on the first
 * call only. WorkFile and WriteFile place inputs as files in that folder, and Fail aborts so the
 * fuzzer keeps the input that broke a property.
 */
#include "FuzzSupport.h"

#include "app/App.h"
#include "base/Locale.h"
#include "base/Log.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

namespace {

QTemporaryDir* home()
{
    // A function-local static is initialised once, so only the first call creates the folder and
    // registers its deletion.
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tarnwell-fuzz-XXXXXX"));
        std::atexit([] { delete home(); });
        return d;
    }();
    return dir;
}

} // namespace

void Init()
{
    static const bool done = [] {
        const QString h = home()->path();
        // The environment is set before InitializeTarnwell so that start-up already reads HOME and
        // the XDG folders from the temporary folder.
        const auto set = [](const char* name, const QString& value) { qputenv(name, value.toUtf8()); };
        set("HOME", h);
        set("XDG_DATA_HOME", h + QStringLiteral("/.local/share"));
        set("XDG_CONFIG_HOME", h + QStringLiteral("/.config"));
        set("XDG_CACHE_HOME", h + QStringLiteral("/.cache"));
        Locale::SetCurrent(Locale::FromQLocale(QLocale(QLocale::English, QLocale::UnitedStates)));
        InitializeTarnwell();
        // Lines kept in the debug memory log outlive an input, which makes
        // the fuzzer's leak check scan the whole heap after every input.
        TLog::Detach(TDebugHelper::Appender());
        return true;
    }();
    (void)done;
}

QString Text(const uint8_t* data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

QString WorkFile(const QString& name)
{
    return home()->filePath(name);
}

bool WriteFile(const QString& path, const uint8_t* data, size_t size)
{
    QFile f(path);
    // False when opening fails or fewer bytes than given are written; Truncate discards the
    // previous input's content.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

void Fail(const char* property, const QString& detail)
{
    std::fprintf(stderr, "fuzz: %s\n%s\n", property, detail.toUtf8().constData());
    // std::abort does not flush streams, so the message is flushed first.
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzz
