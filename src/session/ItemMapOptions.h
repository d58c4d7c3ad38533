#pragma once

#include "session/DataConvertModel.h"

#include <QList>
#include <QString>

#include <memory>

class TSourceSetOptions;
class TDestSetOptions;

// Which source items go to which targets, and the per-item steps around each.
class TItemMapOptions : public TDataConvertModel {
public:
    TARNWELL_CLASS_NAME(TItemMapOptions)

    virtual void SetSourceSet(TSourceSetOptions* sourceSet) { m_sourceSet = sourceSet; }
    virtual void SetDestSet(TDestSetOptions* destSet) { m_destSet = destSet; }
    virtual int ItemCount() const;
    // The source name of item index, known before the item is configured
    // (so a failure to configure it can name it).
    virtual QString ItemName(int index) const;
    virtual void ConfigItem(int index) = 0;
    virtual void AfterItem(int index) { (void)index; }
    // Off for a run that only checks (verify only): a missing table is
    // reported, never made.
    void SetCreatesTables(bool on) { m_createsTables = on; }
    bool CreatesTables() const { return m_createsTables; }

    TSourceSetOptions* SourceSet() const { return m_sourceSet; }
    TDestSetOptions* DestSet() const { return m_destSet; }

private:
    bool m_createsTables = true;
    TSourceSetOptions* m_sourceSet = nullptr;
    TDestSetOptions* m_destSet = nullptr;
};

// One item to one target: nothing to save.
class T1To1ItemMapOptions : public TItemMapOptions {
public:
    TARNWELL_CLASS_NAME(T1To1ItemMapOptions)
    void SaveToFile(const QString&, const QString&) override {}
    void LoadFromFile(const QString&, const QString&) override {}
    bool Equals(const TDataConvertModel&) const override { return true; }
    void ConfigItem(int) override {}
};

// Several items into one target: the target learns whether the item is the
// first or the last, so it is prepared and finished once.
class TNTo1ItemMapOptions : public TItemMapOptions {
public:
    TARNWELL_CLASS_NAME(TNTo1ItemMapOptions)
    void SaveToFile(const QString&, const QString&) override {}
    void LoadFromFile(const QString&, const QString&) override {}
    bool Equals(const TDataConvertModel&) const override { return true; }
    void ConfigItem(int index) override;
};

// A source item paired with a target table ("To Be Created" for a table made
// when the session runs).
struct TItemMapItem {
    bool Selected = true;
    QString SourceName;
    QString DestName;
    bool operator==(const TItemMapItem&) const = default;
};

inline const QString ToBeCreated = QStringLiteral("To Be Created");

// The source side of the pair list: keeps the pairs' source names.
class TItemMapSourceColumnOptions : public TDataConvertModel {
public:
    TARNWELL_CLASS_NAME(TItemMapSourceColumnOptions)
    void SetItems(QList<TItemMapItem>* items) { m_items = items; }
    QList<TItemMapItem>& Items() const { return *m_items; }
    bool IncludeAllSourceItems = false;
    bool Equals(const TDataConvertModel& other) const override
    {
        return IncludeAllSourceItems == dynamic_cast<const TItemMapSourceColumnOptions&>(other).IncludeAllSourceItems;
    }

private:
    QList<TItemMapItem>* m_items = nullptr;
};

// The target side of the pair list: the tables, the per-item field maps and
// the creation of missing tables.
class TItemMapDestColumnOptions : public TDataConvertModel {
public:
    TARNWELL_CLASS_NAME(TItemMapDestColumnOptions)
    void SetItems(QList<TItemMapItem>* items) { m_items = items; }
    QList<TItemMapItem>& Items() const { return *m_items; }

    // Tells the options which source item is converted now.
    virtual void ApplyFieldMap(const QString& itemName) = 0;
    // A run over the items begins (before the first item's PrepareDestTable).
    virtual void BeginItems() {}
    // The table to write for a destination name (creating it when missing).
    virtual QString PrepareDestTable(const QString& destName) = 0;
    virtual void FinishDestTable() = 0;
    // Off: PrepareDestTable reports a missing table instead of making it.
    bool CreateMissing = true;
    virtual QString GetDestName(int index) const;

    // The session's two sides, for the options that prepare an item.
    void SetSets(TSourceSetOptions* sourceSet, TDestSetOptions* destSet)
    {
        m_sourceSet = sourceSet;
        m_destSet = destSet;
    }
    TSourceSetOptions* SourceSet() const { return m_sourceSet; }
    TDestSetOptions* DestSet() const { return m_destSet; }

private:
    QList<TItemMapItem>* m_items = nullptr;
    TSourceSetOptions* m_sourceSet = nullptr;
    TDestSetOptions* m_destSet = nullptr;
};

// Many items into many targets, as an ordered list of pairs.
class TNToNItemMapOptions : public TItemMapOptions {
public:
    TARNWELL_CLASS_NAME(TNToNItemMapOptions)
    // The two column options are made by the session object factory.
    TNToNItemMapOptions(std::unique_ptr<TItemMapSourceColumnOptions> sourceColumns,
                        std::unique_ptr<TItemMapDestColumnOptions> destColumns);
    ~TNToNItemMapOptions() override;

    void SaveToFile(const QString& fileName, const QString& section) override;
    void LoadFromFile(const QString& fileName, const QString& section) override;
    bool Equals(const TDataConvertModel& other) const override;
    int ItemCount() const override;
    QString ItemName(int index) const override;
    void ConfigItem(int index) override;
    void AfterItem(int index) override;
    void SetSourceSet(TSourceSetOptions* sourceSet) override;
    void SetDestSet(TDestSetOptions* destSet) override;

    QList<TItemMapItem>& Items() { return m_items; }
    TItemMapSourceColumnOptions& SourceColumns() const { return *m_sourceColumns; }
    TItemMapDestColumnOptions& DestColumns() const { return *m_destColumns; }

private:
    int OriginIndex(int selectedIndex) const;

    QList<TItemMapItem> m_items;
    std::unique_ptr<TItemMapSourceColumnOptions> m_sourceColumns;
    std::unique_ptr<TItemMapDestColumnOptions> m_destColumns;
};
