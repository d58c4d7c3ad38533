#pragma once

#include "base/RttiUtil.h"

#include <QString>

// Every piece of a session: it writes its own keys into one section of the
// session file, reads them back (a missing key reads as the default), compares
// itself with another object of its class and describes itself for logs.
class TDataConvertModel : public TObject {
public:
    TARNWELL_CLASS_NAME(TDataConvertModel)

    virtual void SaveToFile(const QString& fileName, const QString& section) = 0;
    virtual void LoadFromFile(const QString& fileName, const QString& section) = 0;
    // True when every saved value equals the other's; `other` is of the same class.
    virtual bool Equals(const TDataConvertModel& other) const = 0;
    // Rebuilds derived state after loading.
    virtual void Refresh() {}
    virtual QString GetDescription() const { return QStringLiteral("DataConvertModel class ") + ClassName(); }
};

// The shape of a conversion, from its type names.
enum class TConvertShape { OneToOne, ManyToOne, ManyToMany, None };

// The session kind: "MongoCollectionSetToTable" splits at its first "To" into
// the source type "MongoCollectionSet" and the target type "Table".
class TConvertTypeOptions : public TDataConvertModel {
public:
    TARNWELL_CLASS_NAME(TConvertTypeOptions)
    TConvertTypeOptions() = default;
    explicit TConvertTypeOptions(const QString& convertType) { SetConvertType(convertType); }

    QString ConvertType;
    QString SourceType;
    QString DestType;
    QString SourceStoreType;

    // Sets the type name and the two types split from it.
    void SetConvertType(const QString& convertType);
    // One-to-one when neither type holds "Set", many-to-one when only the
    // source type does, many-to-many when both do.
    TConvertShape Shape() const;
    // "ConvertType: %s, SourceType: %s, DestType: %s, SourceStoreType: %s".
    QString TypeDescription() const;
    // "tables" for "TableSet", "collections" for "MongoCollectionSet", else "files".
    static QString PluralNoun(const QString& sourceType);

    void SaveToFile(const QString& fileName, const QString& section) override;
    void LoadFromFile(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;
};

// Which rows of the source are converted: all, or a window after skipped rows.
class TConvertRowsSelectOptions : public TDataConvertModel {
public:
    TARNWELL_CLASS_NAME(TConvertRowsSelectOptions)

    QString LoadRowsType; // "All" or "Part"; only "part" (any case) limits the rows
    qint32 LoadRows = 0;
    qint32 SkipRows = 0;

    bool IsPart() const { return LoadRowsType.toLower() == QLatin1String("part"); }

    void SaveToFile(const QString& fileName, const QString& section) override;
    void LoadFromFile(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;
};

// Errors allowed per item (0 = no limit) and the window-mode run log.
class TConvertMiscOptions : public TDataConvertModel {
public:
    TARNWELL_CLASS_NAME(TConvertMiscOptions)
    static constexpr qint32 DefaultErrorsToAllow = 50; // when a session file has no value

    qint32 ErrorsToAllow = 0;
    QString LogFile;
    // Beyond copying: commit in chunks and go on after a cut ("Resume=1"),
    // copy only documents above the last run's mark in a field
    // ("Incremental=<field>"), compare source and target after the run
    // ("Verify=1") or instead of it ("Verify=Only"). Written only when set.
    bool Resume = false;
    QString Incremental;
    QString Verify; // "", "1" or "Only"
    // Up to this many workers, each on connections of its own, share an
    // item read in _id ranges ("Parallel=N", written only above 1).
    qint32 Parallel = 1;
    static constexpr qint32 MaxParallel = 32;
    // Reads a number of workers of a session or a command line: 1 to
    // MaxParallel; 0 when the text is none of them.
    static qint32 ReadParallel(const QString& text);

    // Reads a verify value of a session or a command line: "0"/"" none,
    // "1" after the run, "only" (any case) instead of it; empty when the
    // text is none of them.
    static QString NormalizeVerify(const QString& text, bool* ok);

    void SaveToFile(const QString& fileName, const QString& section) override;
    void LoadFromFile(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;
};
