/*
 * Reads and writes the program's small JSON files in three layered forms: plain JSON text, that
 * text in Base64, and that Base64 encrypted with Blowfish. A read takes its bytes from
 * JSONFileReader::readBytes and then peels the layers in reverse: decrypt, decode the Base64, then
 * parse. A write serialises the value, encodes it, encrypts it, and hands the bytes to
 * writeFileReplacing. guardedWrite turns exceptions thrown on the way, such as the one for an
 * empty key, into failed results. The Base64 decoder is written here so that a cut or garbled text
 * can be told apart from a whole one.
 */
#include "processor/foundation/JSONFileStore.h"

#include "processor/foundation/JSONFileReader.h"

#include <stdexcept>

namespace
{
const char* const couldNotParse = "Couldn't parse the file.";
const char* const couldNotDecode = "Could not decode.";

/** Runs a write, turning exceptions into the result texts. */
template <typename Function>
juce::Result guardedWrite (Function&& write)
{
    // An empty key text throws in blowFishFromKeyText; here it becomes a failed Result carrying
    // the text "The key text is empty.".
    try
    {
        return write();
    }
    catch (const std::exception& e)
    {
        return juce::Result::fail (juce::String::fromUTF8 (e.what()));
    }
    catch (...)
    {
        return juce::Result::fail ("Unknown Error");
    }
}

juce::MemoryBlock jsonBytesOf (const juce::var& value)
{
    juce::MemoryOutputStream out (256);
    juce::JSON::writeToStream (out, value);
    return out.getMemoryBlock();
}

/** Decodes Base64 bytes and parses the JSON text they hold. A decode that stops before the
        end, an empty text or a text that is not JSON all fail, leaving the target void. */
juce::Result parseBase64JSON (const juce::MemoryBlock& base64, juce::var& target)
{
    bool decodedWhole = false;
    const auto decoded = base64DecodeMemoryBlock (base64, &decodedWhole);
    const auto text = JSONFileReader::textOf (decoded);

    juce::var parsed;
    // A text of white space parses to a void value without failing, so the trim and isVoid tests
    // are what make an empty payload fail.
    if (! decodedWhole || text.trim().isEmpty() || JSONFileReader::parse (text, parsed).failed() || parsed.isVoid())
    {
        // Unlike the plain form, whose parse leaves the target unchanged, a failed encoded or
        // protected read clears the target.
        target = juce::var();
        return juce::Result::fail (couldNotParse);
    }

    target = parsed;
    return juce::Result::ok();
}

// Returns -1 for "=", white space and any other character, and the decoder stops at the first such
// character.
int base64Value (juce::juce_wchar c) noexcept
{
    if (c >= 'A' && c <= 'Z')
        return (int) (c - 'A');
    if (c >= 'a' && c <= 'z')
        return (int) (c - 'a') + 26;
    if (c >= '0' && c <= '9')
        return (int) (c - '0') + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}
}

// ---- Plain form ----------------------------------------------------------------------------

juce::Result readJSONFile (const juce::File& file, juce::var& target)
{
    juce::MemoryBlock content;
    // A reader failure ("File not found" or "Couldn't parse the file.") is returned as it is,
    // before any parsing.
    if (const auto read = JSONFileReader::readBytes (file, content); read.failed())
        return read;

    return JSONFileReader::parse (JSONFileReader::textOf (content), target);
}

juce::Result writeJSONFile (const juce::File& file, const juce::var& value)
{
    return guardedWrite ([&] {
        const auto bytes = jsonBytesOf (value);
        return writeFileReplacing (file, bytes.getData(), bytes.getSize());
    });
}

// ---- Encoded form --------------------------------------------------------------------------

juce::Result readJSONFileBuffered (const juce::File& file, juce::var& target)
{
    juce::MemoryBlock content;
    if (const auto read = JSONFileReader::readBytes (file, content); read.failed())
        return read;

    return parseBase64JSON (content, target);
}

juce::Result writeJSONFileBuffered (const juce::File& file, const juce::var& value)
{
    return guardedWrite ([&] {
        const auto encoded = base64EncodeMemoryBlock (jsonBytesOf (value));
        return writeFileReplacing (file, encoded.getData(), encoded.getSize());
    });
}

// ---- Protected form ------------------------------------------------------------------------

juce::Result readEncryptedJSONFile (const juce::File& file, juce::var& target, const juce::String& keyText)
{
    juce::MemoryBlock content;
    if (const auto read = JSONFileReader::readBytes (file, content); read.failed())
        return read;

    juce::String error;
    // The cipher is keyed with the Base64 of the key text, not with the key text itself;
    // writeEncryptedJSONFile does the same, so both sides agree.
    const auto decrypted = decryptMemoryBlock (content, base64OfText (keyText), error);
    if (error.isNotEmpty())
        return juce::Result::fail (error);

    return parseBase64JSON (decrypted, target);
}

juce::Result writeEncryptedJSONFile (const juce::File& file, const juce::var& value, const juce::String& keyText)
{
    return guardedWrite ([&] {
        // The order is JSON, then Base64, then encryption; readEncryptedJSONFile undoes it by
        // decrypting first and decoding second.
        const auto encrypted = encryptMemoryBlock (base64EncodeMemoryBlock (jsonBytesOf (value)), base64OfText (keyText));
        return writeFileReplacing (file, encrypted.getData(), encrypted.getSize());
    });
}

// ---- Objects and maps ----------------------------------------------------------------------

juce::var makeJSONObject (const JSONPropertyMap& properties)
{
    auto object = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        object->setProperty (key, value);
    return juce::var (object);
}

bool jsonObjectToPropertyMap (const juce::var& object, JSONPropertyMap& properties)
{
    auto* dynamicObject = object.getDynamicObject();
    // A value that is not an object counts as success and adds nothing.
    if (dynamicObject == nullptr)
        return true;

    bool noneVoid = true;
    for (const auto& property : dynamicObject->getProperties())
    {
        if (property.value.isVoid())
        {
            noneVoid = false;
            continue;
        }
        // emplace keeps an entry the map already holds, so existing keys win over the object's
        // values.
        properties.emplace (property.name, property.value);
    }
    return noneVoid;
}

// ---- Helpers -------------------------------------------------------------------------------

juce::String base64OfText (const juce::String& text)
{
    return juce::Base64::toBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::MemoryBlock base64EncodeMemoryBlock (const juce::MemoryBlock& block)
{
    juce::MemoryBlock encoded;
    textToMemoryBlock (juce::Base64::toBase64 (block.getData(), block.getSize()), encoded);
    return encoded;
}

juce::MemoryBlock base64DecodeMemoryBlock (const juce::MemoryBlock& block, bool* decodedWhole)
{
    // Four Base64 characters give three bytes; the extra four bytes cover rounding.
    juce::MemoryOutputStream out (block.getSize() * 3 / 4 + 4);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    const auto size = block.getSize();

    juce::uint32 bits = 0;
    int bitCount = 0;
    int sextets = 0;
    size_t i = 0;
    for (; i < size; ++i)
    {
        const auto value = base64Value ((juce::juce_wchar) bytes[i]);
        if (value < 0)
            break;

        // For example, "TWE=" gives T=19 and then W=22, so bits is 1238 with 12 bits and (1238 >>
        // 4) is 77, 'M'. E=4 then gives 79236 with 10 bits and ((79236 >> 2) & 0xff) is 97, 'a'.
        // The "=" stops the loop with three sextets read.
        bits = (bits << 6) | (juce::uint32) value;
        bitCount += 6;
        ++sextets;
        if (bitCount >= 8)
        {
            bitCount -= 8;
            out.writeByte ((char) ((bits >> bitCount) & 0xff));
        }
    }

    if (decodedWhole != nullptr)
    {
        // What may follow the text: its "=" padding, then white space (a trailing line end).
        size_t rest = i;
        while (rest < size && bytes[rest] == '=')
            ++rest;
        while (rest < size && juce::CharacterFunctions::isWhitespace ((char) bytes[rest]))
            ++rest;
        // A single sextet left over cannot hold a byte: the text was cut.
        *decodedWhole = (rest == size) && (sextets % 4 != 1);
    }

    return out.getMemoryBlock();
}

juce::BlowFish blowFishFromKeyText (const juce::String& keyText)
{
    if (keyText.isEmpty())
        throw std::invalid_argument ("The key text is empty.");

    juce::MemoryBlock key;
    textToMemoryBlock (keyText, key);
    return juce::BlowFish (key.getData(), (int) key.getSize());
}

juce::MemoryBlock encryptMemoryBlock (const juce::MemoryBlock& block, const juce::String& keyText)
{
    const auto cipher = blowFishFromKeyText (keyText);
    juce::MemoryBlock encrypted (block);
    const auto size = block.getSize();
    // The block always grows to the next multiple of 8, by a whole 8 bytes when its size is
    // already a multiple: 13 becomes 16, and 16 becomes 24. This leaves room for the padding.
    encrypted.setSize (size + 8 - (size % 8), false);
    const auto encryptedSize = cipher.encrypt (encrypted.getData(), size, encrypted.getSize());
    if (encryptedSize < 0)
        throw std::runtime_error ("Could not encrypt.");
    return encrypted;
}

juce::MemoryBlock decryptMemoryBlock (const juce::MemoryBlock& block, const juce::String& keyText, juce::String& error)
{
    if (keyText.isEmpty())
    {
        // The empty key is checked here, so the throw in blowFishFromKeyText never escapes on the
        // read side.
        error = couldNotDecode;
        return {};
    }

    juce::MemoryBlock decrypted (block);
    if (decryptMemoryBlockInPlace (blowFishFromKeyText (keyText), decrypted).failed())
    {
        error = couldNotDecode;
        return {};
    }
    return decrypted;
}

juce::Result decryptMemoryBlockInPlace (const juce::BlowFish& cipher, juce::MemoryBlock& block)
{
    // A negative size is taken as failure; otherwise the size excludes the padding.
    const auto size = cipher.decrypt (block.getData(), block.getSize());
    if (size < 0)
        return juce::Result::fail (couldNotDecode);

    block.setSize ((size_t) size);
    return juce::Result::ok();
}

void textToMemoryBlock (const juce::String& text, juce::MemoryBlock& block)
{
    // replaceAll swaps the block's whole content for the bytes, with no terminating NUL.
    block.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
