/*
 * Creates the logon, then a dictionary over the logon's connection, and hands out that connection.
 */
#include "mongo/MongoObjectFactory.h"

#include "mongo/MongoDictionary.h"
#include "mongo/MongoLogon.h"

TMongoObjectFactory::TMongoObjectFactory()
    : m_logon(std::make_unique<TMongoLogon>()), m_dictionary(std::make_unique<TMongoDictionary>(&m_logon->Connection()))
{}

TMongoObjectFactory::~TMongoObjectFactory()
{
    // The dictionary points into the logon's connection, so it goes first.
    m_dictionary.reset();
    m_logon.reset();
}

TMongoConnection& TMongoObjectFactory::GetConnection() const
{
    return m_logon->Connection();
}
