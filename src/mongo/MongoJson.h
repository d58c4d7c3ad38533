#pragma once

#include <QString>
#include <QStringList>

#include <bson/bson.h>

#include <memory>

// Owns a heap bson_t (a smart pointer of its own: bson_t's alignment
// attribute does not survive as a template argument).
class BsonPtr {
public:
    BsonPtr() = default;
    explicit BsonPtr(bson_t* document) : m_doc(document) {}
    ~BsonPtr() { reset(); }
    BsonPtr(BsonPtr&& other) noexcept : m_doc(other.m_doc) { other.m_doc = nullptr; }
    BsonPtr& operator=(BsonPtr&& other) noexcept
    {
        if (this != &other) {
            reset(other.m_doc);
            other.m_doc = nullptr;
        }
        return *this;
    }
    BsonPtr(const BsonPtr&) = delete;
    BsonPtr& operator=(const BsonPtr&) = delete;

    bson_t* get() const { return m_doc; }
    explicit operator bool() const { return m_doc != nullptr; }
    void reset(bson_t* document = nullptr)
    {
        if (m_doc)
            bson_destroy(m_doc);
        m_doc = document;
    }

private:
    bson_t* m_doc = nullptr;
};

// The member order of Tarnwell's JSON texts and of a document's columns:
// descending by this 32-bit hash of the name, equal hashes by ascending name.
quint32 JsonNameHash(const QString& name);
void SortByNameHash(QStringList& names);

// Reads the relaxed JSON of filters, projections and commands into a
// document: unquoted member names, ISODate("…"), new Date(y, m, d). An empty
// text gives an empty document. Errors raise Exception with the texts of the
// grammar ("JSON key, value not separated by colon" …) and a position hint.
// Objects and arrays nest at most this deep (the whole text is level 1).
constexpr int MaxRelaxedJsonDepth = 100;
BsonPtr ParseRelaxedJson(const QString& text);

// A document as compact JSON: members in document order, no blanks, strings
// escaped (\b \t \n \f \r \" \/ \\ and \uXXXX below U+0020), doubles with
// ".", dates as "yyyy-mm-ddThh:nn:ss.zzz" strings with the regional time
// separator.
QString CompactJson(const bson_t* document);

// A JSON text re-written indented, members in name-hash order; text that is
// no JSON object comes back unchanged.
QString FormatJsonText(const QString& text);
