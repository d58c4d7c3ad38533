#pragma once

#include "base/StringList.h"
#include "engine/DataWriter.h"
#include "session/DataConvertModel.h"

#include <QStringList>

#include <memory>

// The options of one target item: the fields written, a date format and a
// second value per field, flagged fields, and the writer. The table target
// implements the abstract parts.
class TDestOptions : public TDataConvertModel {
public:
    TARNWELL_CLASS_NAME(TDestOptions)
    TDestOptions();
    ~TDestOptions() override;

    bool Equals(const TDataConvertModel& other) const override;

    virtual std::unique_ptr<TDataWriter> CreateWriter() = 0;
    virtual void FreeWriter() { m_writer.reset(); }
    virtual void PrepareWriter() = 0;
    virtual bool NeedRefreshAfterNTo1First() const { return false; }
    virtual void RefreshAfterNTo1First(const QStringList& sourceColumnNames) = 0;
    // False for a target that is to get no rows (a table made for its structure only).
    virtual bool CanConvert() const { return true; }
    virtual QString GetName() const = 0;
    virtual QString GetDestName() const = 0;
    // The rows go into a script file instead of the target (one ordered file
    // for the whole run).
    virtual bool WritesScript() const { return false; }
    // The name a column made for a source field gets in this target (a
    // table Tarnwell creates cleans the names it is given).
    virtual QString ColumnNameFor(const QString& sourceField) const { return sourceField; }

    // The prepare step of a conversion item: Refresh, then PrepareWriter.
    void PrepareConvert();
    // The writer of the item: the one CreateWriter made, unless a subclass
    // selects another.
    virtual TDataWriter* DataWriter();

    QStringList FieldNames;
    StringList DateFormats; // field name = date format
    StringList FieldValues; // field name = the target's second per-field value
    QStringList FlaggedFields;
    bool RefreshRequested = false;
    bool ManyToOne = false;
    bool FirstItem = false;
    bool LastItem = false;

private:
    std::unique_ptr<TDataWriter> m_writer;
};

// The container of a many-table target (for tables: the schema and the load
// type of all tables); it points the target options at one table at a time.
class TDestSetContainOptions : public TDataConvertModel {
public:
    TARNWELL_CLASS_NAME(TDestSetContainOptions)
    virtual void ConfigDestOptions(TDestOptions& destOptions, const QString& itemName) = 0;
    virtual QString GetName() const = 0;
};

// The target side of a session: one target or a set of them.
class TDestSetOptions : public TDataConvertModel {
public:
    TARNWELL_CLASS_NAME(TDestSetOptions)
    // Takes the target options the session object factory made for the type
    // by the role "DestOptions".
    TDestSetOptions(std::unique_ptr<TDestOptions> destOptions, const QString& destType);
    ~TDestSetOptions() override;

    virtual void SelectItem(const QString& itemName) = 0;
    virtual QString GetName() const = 0;

    const QString& DestType() const { return m_destType; }
    TDestOptions& DestOptions() const { return *m_destOptions; }

private:
    QString m_destType;
    std::unique_ptr<TDestOptions> m_destOptions;
};

class T1ItemDestSetOptions : public TDestSetOptions {
public:
    TARNWELL_CLASS_NAME(T1ItemDestSetOptions)
    using TDestSetOptions::TDestSetOptions;

    void SaveToFile(const QString& fileName, const QString& section) override;
    void LoadFromFile(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void SelectItem(const QString&) override {}
    QString GetName() const override { return DestOptions().GetName(); }
};

class TNItemDestSetOptions : public TDestSetOptions {
public:
    TARNWELL_CLASS_NAME(TNItemDestSetOptions)
    // Target options and container are made for the type without "Set".
    TNItemDestSetOptions(std::unique_ptr<TDestOptions> destOptions, std::unique_ptr<TDestSetContainOptions> container,
                         const QString& itemDestType);
    ~TNItemDestSetOptions() override;

    void SaveToFile(const QString& fileName, const QString& section) override;
    void LoadFromFile(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    void Refresh() override { m_container->Refresh(); }
    void SelectItem(const QString& itemName) override;
    QString GetName() const override { return m_container->GetName(); }

    TDestSetContainOptions& Container() const { return *m_container; }

private:
    std::unique_ptr<TDestSetContainOptions> m_container;
};
