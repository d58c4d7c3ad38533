#pragma once

#include "tables/TableStruct.h"

class TDBObjectFactory;

// A destination table described by the catalog.
class TDBTableStruct : public TTableStruct {
public:
    TARNWELL_CLASS_NAME(TDBTableStruct)
    void SetFactory(TDBObjectFactory* factory);
    // Database types, field names and kinds of SchemaName.TableName; a table
    // that does not exist raises the server's error.
    void FillStruct();
    // Per destination field, whether its database type is json or jsonb.
    QList<bool> JsonColumns() const;
    // Per destination field, whether it takes bytes (bytea, or a binary kind).
    QList<bool> BytesColumns() const;

private:
    TDBObjectFactory* m_factory = nullptr;
};
