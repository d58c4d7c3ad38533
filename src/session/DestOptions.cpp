/*
 * Target-side options of a session. One target item's options compare by their field lists and
 * build their writer on first use. The set classes both wrap one target options object. The
 * one-item set passes saving and loading straight to it and refreshes it after loading. The
 * many-item set saves through its container and, on SelectItem, has the container point that same
 * target options object at the named item before refreshing it.
 */
#include "session/DestOptions.h"

TDestOptions::TDestOptions() = default;
TDestOptions::~TDestOptions() = default;

bool TDestOptions::Equals(const TDataConvertModel& other) const
{
    // A reference cast throws std::bad_cast when other is not a TDestOptions, so both sides must
    // be of one class.
    const auto& o = dynamic_cast<const TDestOptions&>(other);
    return FieldNames == o.FieldNames && DateFormats.Lines() == o.DateFormats.Lines()
        && FieldValues.Lines() == o.FieldValues.Lines();
}

void TDestOptions::PrepareConvert()
{
    // Refresh comes first so the writer is prepared from the rebuilt derived state.
    Refresh();
    PrepareWriter();
}

TDataWriter* TDestOptions::DataWriter()
{
    // Made on the first call and kept until FreeWriter resets it; the call after that makes a
    // fresh one.
    if (!m_writer)
        m_writer = CreateWriter();
    return m_writer.get();
}

TDestSetOptions::TDestSetOptions(std::unique_ptr<TDestOptions> destOptions, const QString& destType)
    : m_destType(destType), m_destOptions(std::move(destOptions))
{}

TDestSetOptions::~TDestSetOptions() = default;

void T1ItemDestSetOptions::SaveToFile(const QString& fileName, const QString& section)
{
    DestOptions().SaveToFile(fileName, section);
}

void T1ItemDestSetOptions::LoadFromFile(const QString& fileName, const QString& section)
{
    DestOptions().LoadFromFile(fileName, section);
    // The loaded keys alone leave derived state behind, so it is rebuilt at once.
    DestOptions().Refresh();
}

bool T1ItemDestSetOptions::Equals(const TDataConvertModel& other) const
{
    return DestOptions().Equals(dynamic_cast<const T1ItemDestSetOptions&>(other).DestOptions());
}

TNItemDestSetOptions::TNItemDestSetOptions(std::unique_ptr<TDestOptions> destOptions,
                                           std::unique_ptr<TDestSetContainOptions> container,
                                           const QString& itemDestType)
    : TDestSetOptions(std::move(destOptions), itemDestType), m_container(std::move(container))
{}

TNItemDestSetOptions::~TNItemDestSetOptions() = default;

void TNItemDestSetOptions::SaveToFile(const QString& fileName, const QString& section)
{
    m_container->SaveToFile(fileName, section);
}

void TNItemDestSetOptions::LoadFromFile(const QString& fileName, const QString& section)
{
    m_container->LoadFromFile(fileName, section);
}

bool TNItemDestSetOptions::Equals(const TDataConvertModel& other) const
{
    return m_container->Equals(dynamic_cast<const TNItemDestSetOptions&>(other).Container());
}

void TNItemDestSetOptions::SelectItem(const QString& itemName)
{
    m_container->ConfigDestOptions(DestOptions(), itemName);
    DestOptions().Refresh();
}
