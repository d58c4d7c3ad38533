#pragma once

#include "app/RttiUtil.h"
#include "engine/DataReader.h"

#include <QStringList>

// The column description of a table on either side of a conversion: the
// field names taken from the source or written to the target, and the sample
// rows they were read with. Field kinds, database types and date formats join
// it with the type map.
class TTableStruct : public TObject {
public:
    TARNWELL_CLASS_NAME(TTableStruct)

    const QStringList& DestFields() const { return m_destFields; }
    virtual void SetDestFields(const QStringList& names) { m_destFields = names; }

    const TSampleRows& Sample() const { return m_sample; }
    void SetSample(const TSampleRows& rows) { m_sample = rows; }
    void ClearSample() { m_sample.clear(); }

private:
    QStringList m_destFields;
    TSampleRows m_sample;
};
