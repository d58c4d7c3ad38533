#pragma once

#include "engine/DataReader.h"
#include "tables/TableStruct.h"

class TDBObjectFactory;

// A destination table described by the catalog.
class TDBTableStruct : public TTableStruct {
public:
    TARNWELL_CLASS_NAME(TDBTableStruct)
    void SetFactory(TDBObjectFactory* factory);
    TDBObjectFactory* Factory() const { return m_factory; }
    // Database types, field names and kinds of SchemaName.TableName; a table
    // that does not exist raises the server's error.
    void FillStruct();
    // Per destination field, how it takes its values: JSON for json and
    // jsonb, bytes for bytea or a binary kind, else text. Empty when every
    // field takes text.
    QList<TValueForm> ValueForms() const;

private:
    TDBObjectFactory* m_factory = nullptr;
};
