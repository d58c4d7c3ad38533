/*
 * Creates readers that each share the one connection given at construction.
 */
#include "mongo/MongoConvertObjectFactory.h"

#include "mongo/MongoReader.h"

std::unique_ptr<TMongoReader> TMongoConvertObjectFactory::CreateReader() const
{
    return std::make_unique<TMongoReader>(m_connection);
}
