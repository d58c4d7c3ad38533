#pragma once

#include "base/RttiUtil.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TConvertSession;
class TDataConvertModel;
class TConvertTypeOptions;
class TSourceSetOptions;
class TDestSetOptions;
class TItemMapOptions;
class TConvertRowsSelectOptions;
class TConvertMiscOptions;
class TConvertItem;
class TSourceOptions;
class TDestOptions;

// A piece of work that can be saved to a file and kept in a recent-files list.
class TTaskSession : public TObject {
public:
    TARNWELL_CLASS_NAME(TTaskSession)

    virtual void SaveToFile(const QString& fileName) = 0;
    virtual void LoadFromFile(const QString& fileName) = 0;
    virtual bool Equals(const TTaskSession& other) const = 0;
    virtual void WriteOptions(const QString& fileName) = 0;
    virtual bool IsEmpty() const = 0;
    virtual std::unique_ptr<TTaskSession> Clone() const = 0;
    virtual QString GetDescription() const = 0;

    QString RecentListName; // under "Software\\Veltrane\\Tarnwell\\"
    QString FileFilter;
    QString DefaultExt;
    QString Section;  // empty until first saved or loaded, then "Convert"
    QString FileName; // empty for a new session
};

// What a session needs of the factory that built it: an empty session of
// the same kind (to clone itself) and the kind a file extension stands for.
class TConvertSessionBuilder {
public:
    virtual ~TConvertSessionBuilder() = default;
    virtual std::unique_ptr<TConvertSession> NewSession(const TConvertTypeOptions& convertType) = 0;
    // The type name registered for an extension (with or without the dot).
    virtual QString TypeNameForExtension(const QString& extension) const = 0;
};

// A conversion session: six options objects in a fixed order (convert type,
// source set, target set, item map, rows selection, miscellaneous) and the
// conversion item that is set up from them for each item in turn.
class TConvertSession : public TTaskSession {
public:
    TARNWELL_CLASS_NAME(TConvertSession)
    // Built by the session object factory.
    TConvertSession(TConvertSessionBuilder& factory, std::unique_ptr<TConvertTypeOptions> convertType,
                    std::unique_ptr<TSourceSetOptions> sourceSet, std::unique_ptr<TDestSetOptions> destSet,
                    std::unique_ptr<TItemMapOptions> itemMap);
    ~TConvertSession() override;

    // Copies the old file to "<name>.bak", adds the name to the recent list
    // and writes every options object's keys.
    void SaveToFile(const QString& fileName) override;
    // Adds the name to the recent list and reads every options object.
    void LoadFromFile(const QString& fileName) override;
    bool Equals(const TTaskSession& other) const override;
    void WriteOptions(const QString& fileName) override;
    bool IsEmpty() const override;
    std::unique_ptr<TTaskSession> Clone() const override;
    // "From : " + source set + CR LF + "To : " + target set.
    QString GetDescription() const override;

    // Reads the options from a file without touching the recent list.
    void LoadOptions(const QString& fileName);

    // Writes the logons the session was made with into the file being
    // written (the window that saves it sets this), so the file runs on its
    // own; empty on the command line.
    std::function<void(const QString& fileName)> WriteLogons;

    int ItemCount() const;
    // Sets the conversion item up for item i.
    void ConfigOne(int index);
    // The source name of item index, before it is configured.
    QString ItemNameAt(int index) const;
    bool CanConvertOne() const;
    void AfterConvertOne(int index);
    QString ItemSourceName() const;
    QString ItemDestName() const;
    // True for a session without file, or one that differs from its file.
    bool IsChanged() const;

    TConvertTypeOptions& ConvertTypeOptions() const { return *m_convertType; }
    TSourceSetOptions& SourceSetOptions() const { return *m_sourceSet; }
    TDestSetOptions& DestSetOptions() const { return *m_destSet; }
    TItemMapOptions& ItemMapOptions() const { return *m_itemMap; }
    TConvertRowsSelectOptions& RowsSelectOptions() const { return *m_rowsSelect; }
    TConvertMiscOptions& MiscOptions() const { return *m_misc; }
    TSourceOptions& SourceOptions() const;
    TDestOptions& DestOptions() const;
    TConvertItem& ConvertItem() const { return *m_convertItem; }
    const std::vector<TDataConvertModel*>& Options() const { return m_options; }

private:
    TConvertSessionBuilder& m_factory;
    std::vector<TDataConvertModel*> m_options;
    std::unique_ptr<TConvertTypeOptions> m_convertType;
    std::unique_ptr<TSourceSetOptions> m_sourceSet;
    std::unique_ptr<TDestSetOptions> m_destSet;
    std::unique_ptr<TItemMapOptions> m_itemMap;
    std::unique_ptr<TConvertRowsSelectOptions> m_rowsSelect;
    std::unique_ptr<TConvertMiscOptions> m_misc;
    std::unique_ptr<TConvertItem> m_convertItem;
};
