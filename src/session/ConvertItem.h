#pragma once

#include "engine/ConvertItemBase.h"
#include "engine/FilterDataReader.h"

#include <memory>

class TConvertTypeOptions;
class TSourceOptions;
class TDestOptions;
class TConvertRowsSelectOptions;
class TConvertMiscOptions;

// One conversion item: the reader and writer wired from the options of the
// item being converted, and its rejected-rows file. The session sets it up
// again for every item.
class TConvertItem : public TConvertItemBase {
public:
    TConvertItem();
    ~TConvertItem() override;

    void Setup(bool severalItems, TConvertTypeOptions& convertType, TSourceOptions& source, TDestOptions& dest,
               TConvertRowsSelectOptions& rowsSelect, TConvertMiscOptions& misc);

    // Prepares source and target, takes the reader (narrowed to the selected
    // columns and rows) and the writer, and lets the writer see the source.
    void Prepare() override;
    // Starts the bad file on the opened reader and checks the column counts.
    void DoAfterDataReaderOpen() override;
    bool CanConvert() const override;
    int ErrorsToAllow() const override;

    // Whether the writer is shared by several items (many-to-one) and this
    // is the first or the last of them.
    bool IsNTo1() const override;
    bool IsFirst() const override;
    bool IsLast() const override;
    QStringList TakeNotes() override;
    // A run over the session's items begins: nothing of an earlier run's
    // target preparation counts.
    void BeginRun() { m_destPrepared = false; }

    TSourceOptions* SourceOptions() const { return m_source; }
    TDestOptions* DestOptions() const { return m_dest; }
    bool SeveralItems() const { return m_severalItems; }

private:
    TConvertTypeOptions* m_convertType = nullptr;
    TSourceOptions* m_source = nullptr;
    bool m_destPrepared = false;
    TDestOptions* m_dest = nullptr;
    TConvertRowsSelectOptions* m_rowsSelect = nullptr;
    TConvertMiscOptions* m_misc = nullptr;
    bool m_severalItems = false;
    std::unique_ptr<TPartRowDataReader> m_rowWindow;
};
