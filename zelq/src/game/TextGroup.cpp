/*
 * A map from text id to text. getText falls back to the id itself and stores it under that id, so
 * an unknown id shows its own name, and later lookups find it as an ordinary entry.
 */
#include <game/TextGroup>

namespace game
{

TextGroup::TextGroup()
{
}

const lang::String& TextGroup::getText(const lang::String& id)
{
    if (const lang::String* text = m_texts.getPointer(id))
        return *text;
    m_texts.put(id, id);
    return *m_texts.getPointer(id);
}

void TextGroup::setString(const lang::String& id, const lang::String& text)
{
    m_texts.put(id, text);
}

} // game
