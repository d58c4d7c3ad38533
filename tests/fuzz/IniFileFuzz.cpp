// The INI reader and writer of settings and session files. Input: the
// file's bytes, then optionally a NUL and "section\x01key\x01value" to write.
// Every key reads without a crash; a write that is accepted reads back
// exactly, and every other key of the file reads as it did before.
#include "FuzzSupport.h"

#include "base/Exception.h"
#include "platform/IniFile.h"

#include <QFile>
#include <QHash>
#include <QPair>

namespace {

using Values = QList<QPair<QPair<QString, QString>, QString>>;

Values readAll(const IniFile& ini)
{
    Values values;
    for (const QString& section : ini.ReadSections())
        for (const QString& key : ini.ReadSection(section)) {
            values.append({{section, key}, ini.ReadString(section, key)});
            ini.ReadInteger(section, key, 0);
            ini.ReadBool(section, key, false);
        }
    return values;
}

bool sameName(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Init();
    const auto* nul = static_cast<const uint8_t*>(memchr(data, 0, size));
    const size_t fileSize = nul ? size_t(nul - data) : size;
    const QString path = fuzz::WorkFile(QStringLiteral("fuzz.ini"));
    QFile::remove(path);
    if (!fuzz::WriteFile(path, data, fileSize))
        fuzz::Fail("cannot write the work file", path);
    IniFile ini(path);
    const Values before = readAll(ini);
    if (!nul)
        return 0;
    const QStringList parts = fuzz::Text(nul + 1, size - fileSize - 1).split(QChar(1));
    const QString section = parts.value(0), key = parts.value(1), value = parts.value(2);
    try {
        ini.WriteString(section, key, value);
    } catch (const Exception&) {
        return 0; // refused by name
    }
    const QString back = ini.ReadString(section, key, QStringLiteral("(missing)"));
    if (back != value)
        fuzz::Fail("a written value reads back changed",
                   QStringLiteral("[%1] %2 = \"%3\", read \"%4\"").arg(section, key, value, back));
    for (const auto& [name, old] : before) {
        if (sameName(name.first, section) && sameName(name.second, key))
            continue;
        const QString now = ini.ReadString(name.first, name.second);
        if (now != old)
            fuzz::Fail("writing one key changed another",
                       QStringLiteral("wrote [%1] %2; [%3] %4 was \"%5\", is \"%6\"")
                           .arg(section, key, name.first, name.second, old, now));
    }
    return 0;
}
