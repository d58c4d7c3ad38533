#include "base/RttiUtil.h"
#include "base/Exception.h"
#include "base/Log.h"

#include <QObject>

#include <thread>

#include <gtest/gtest.h>

namespace {

class TProbeHelper : public TObject {
public:
    TARNWELL_CLASS_NAME(TProbeHelper)
};

class TOtherBase : public TObject {};

} // namespace

TEST(RttiUtil, NormalizeDBKind)
{
    const struct {
        const char* kind;
        const char* stem;
    } cases[] = {
        {"Postgres", "Postgres"},
        {"PostgreSQL", "Postgres"},
        {"Microsoft SQL Server", "MsSql"},
        {"MySQL", "Mysql"},
        {"SQLite", "Sqlite"},
        {"dBase DBF", "DBF"},
        {"Oracle", "Oracle"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRttiUtil::NormalizeDBKind(QString::fromLatin1(c.kind)), QString::fromLatin1(c.stem)) << c.kind;
}

TEST(RttiUtil, BuildClassName)
{
    EXPECT_EQ(TRttiUtil::BuildClassName(QStringLiteral("PostgreSQL"), QStringLiteral("DBDictionary")),
              QStringLiteral("UPostgresDBDictionary.TPostgresDBDictionary"));
    EXPECT_EQ(TRttiUtil::BuildClassName(QStringLiteral("Postgres"), QStringLiteral("DBHelper")),
              QStringLiteral("UPostgresDBHelper.TPostgresDBHelper"));
    EXPECT_EQ(TRttiUtil::BuildClassName(QStringLiteral("Oracle"), QStringLiteral("Writer")),
              QStringLiteral("UOracleWriter.TOracleWriter"));
}

TEST(RttiUtil, CreatesRegisteredClassesByName)
{
    TRttiUtil::RegisterType<TProbeHelper>(QStringLiteral("UProbeHelper.TProbeHelper"));
    TRttiUtil::RegisterType<TProbeHelper>(QStringLiteral("UProbeHelper.TProbeHelper")); // again: harmless
    auto obj = TRttiUtil::CreateObject(QStringLiteral("UProbeHelper.TProbeHelper"));
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->ClassName(), QStringLiteral("TProbeHelper"));
    EXPECT_NE(TRttiUtil::Create<TProbeHelper>(QStringLiteral("UProbeHelper.TProbeHelper")), nullptr);
    EXPECT_THROW(TRttiUtil::Create<TOtherBase>(QStringLiteral("UProbeHelper.TProbeHelper")), Exception);

    QObject owner;
    TRttiUtil::RegisterComponent(QStringLiteral("UProbeForm.TProbeForm"), [](QObject* o) {
        auto* c = new QObject(o);
        c->setObjectName(QStringLiteral("probe"));
        return c;
    });
    QObject* c = TRttiUtil::CreateComponent(QStringLiteral("UProbeForm.TProbeForm"), &owner);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->parent(), &owner);
}

// A worker's stand-in creators serve its own thread, and only while they
// live: other threads, and the thread afterwards, get the registered class.
TEST(RttiUtil, OverridesServeTheirThreadWhileTheyLive)
{
    const QString name = QStringLiteral("UProbeBound.TProbeBound");
    TRttiUtil::RegisterType(name, [] { return std::unique_ptr<TObject>(std::make_unique<TProbeHelper>()); });
    TRttiUtil::RegisterType<TProbeHelper>(QStringLiteral("UProbeHelper.TProbeHelper"));
    const auto kind = [&name] { return TRttiUtil::CreateObject(name)->ClassName(); };
    {
        const TRttiUtil::TOverride bound(
            {{name, [] { return std::unique_ptr<TObject>(std::make_unique<TOtherBase>()); }}});
        EXPECT_EQ(kind(), QStringLiteral("TObject"));
        QString elsewhere;
        std::thread([&] { elsewhere = kind(); }).join();
        EXPECT_EQ(elsewhere, QStringLiteral("TProbeHelper"));
        // Names the override does not hold are the registry's.
        EXPECT_EQ(TRttiUtil::CreateObject(QStringLiteral("UProbeHelper.TProbeHelper"))->ClassName(),
                  QStringLiteral("TProbeHelper"));
    }
    EXPECT_EQ(kind(), QStringLiteral("TProbeHelper"));
}

TEST(RttiUtil, UnknownClassIsLoggedAndRaised)
{
    const QString name = TRttiUtil::BuildClassName(QStringLiteral("Oracle"), QStringLiteral("DBHelper"));
    const QString expected = QStringLiteral("Can not find class type: UOracleDBHelper.TOracleDBHelper");
    for (int kind = 0; kind < 2; ++kind) {
        TDebugHelper::Clear();
        try {
            if (kind == 0)
                TRttiUtil::CreateObject(name);
            else
                TRttiUtil::CreateComponent(name, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), expected);
        }
        EXPECT_TRUE(TDebugHelper::GetText().contains(QStringLiteral("[error]\t") + expected + QStringLiteral("\r\n")));
    }
    // Registered only as an object, so not creatable as a component.
    TRttiUtil::RegisterType<TProbeHelper>(QStringLiteral("UProbeOnly.TProbeOnly"));
    EXPECT_THROW(TRttiUtil::CreateComponent(QStringLiteral("UProbeOnly.TProbeOnly"), nullptr), Exception);
}
