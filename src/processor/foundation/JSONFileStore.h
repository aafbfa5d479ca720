#pragma once

#include "processor/foundation/IdentifierTextOrder.h"

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include <map>

/**
    The program's small JSON files: read a file into a juce::var, write a juce::var to a file.
    Three forms: plain JSON text; "encoded", the Base64 text of the JSON text; "protected",
    that Base64 text padded (PKCS #5) and encrypted with Blowfish under a key text that the
    caller chooses. Every operation reports through a juce::Result whose error text is one of:
      "File not found", "Couldn't parse the file.", "Could not decode.",
      "Could not create memory output stream.", an exception's text, "Unknown Error",
      or, for plain reads, the JSON parser's own description.

    Every read takes its bytes and its value from JSONFileReader: regular files of a bounded
    size only, nesting bounded inside the parse, escaped surrogate pairs joined, numbers beyond
    range read as 0. A file that is no regular file reads as "File not found"; one too large as
    "Couldn't parse the file.".

    Writes never leave a half-written file behind: the text goes to a hidden temporary file
    in the target's folder (its name does not end in ".json", so folder scans for JSON files
    never pick it up) and is then renamed over the target in one step. Temporaries left by a
    writer that died are removed by later writes to the same file. A symbolic link is followed
    to its target, which gets the new content while the link stays; the new file keeps the
    permissions of the one it replaces (an owner-only file stays owner-only, also while it is
    being written). Only a regular file is ever replaced: a path that is, or whose links lead
    to, a device, a pipe, a socket or a folder is left as it is, the write fails with
    "Could not create memory output stream." and the refusal goes to the log list.

    Thread contract: no state is kept; any thread may call. Callers that share one file
    serialise their own calls to it.
*/

using JSONPropertyMap = std::map<juce::Identifier, juce::var, IdentifierTextOrder>;

// ---- Files ---------------------------------------------------------------------------------
juce::Result readJSONFile (const juce::File& file, juce::var& target);
juce::Result writeJSONFile (const juce::File& file, const juce::var& value);
juce::Result readJSONFileBuffered (const juce::File& file, juce::var& target);
juce::Result writeJSONFileBuffered (const juce::File& file, const juce::var& value);
juce::Result readEncryptedJSONFile (const juce::File& file, juce::var& target, const juce::String& keyText);
juce::Result writeEncryptedJSONFile (const juce::File& file, const juce::var& value, const juce::String& keyText);

/** The atomic replacement the writes above use, for the program's other small files (the
    favourites): the bytes go to a temporary beside the target, which is then renamed over it,
    under the rules above. */
juce::Result writeFileReplacing (const juce::File& file, const void* data, size_t size);

// ---- Objects and maps ----------------------------------------------------------------------
/** A new JSON object with the map's entries, in the map's (key text) order. */
juce::var makeJSONObject (const JSONPropertyMap& properties);

/** Copies the object's non-null properties into the map, keeping entries it already has.
    False when at least one property was null; a value that is not an object copies nothing. */
bool jsonObjectToPropertyMap (const juce::var& object, JSONPropertyMap& properties);

// ---- Helpers of the encoded and protected forms ---------------------------------------------
/** The Base64 text of the text's UTF-8 bytes. */
juce::String base64OfText (const juce::String& text);

/** A block holding the Base64 text (standard alphabet, "=" padding, no line breaks) of the bytes. */
juce::MemoryBlock base64EncodeMemoryBlock (const juce::MemoryBlock& block);

/** The bytes that the block's Base64 text decodes to. Decoding stops at the first character
    outside the alphabet and keeps what was decoded before it. When given, decodedWhole tells
    whether nothing but padding and white space followed the decoded text. */
juce::MemoryBlock base64DecodeMemoryBlock (const juce::MemoryBlock& block, bool* decodedWhole = nullptr);

/** A cipher keyed with the text's UTF-8 bytes; the text must not be empty. */
juce::BlowFish blowFishFromKeyText (const juce::String& keyText);

/** A padded, encrypted copy of the block. Throws std::invalid_argument for an empty key text. */
juce::MemoryBlock encryptMemoryBlock (const juce::MemoryBlock& block, const juce::String& keyText);

/** A decrypted, unpadded copy; on failure an empty block and error = "Could not decode.". */
juce::MemoryBlock decryptMemoryBlock (const juce::MemoryBlock& block, const juce::String& keyText, juce::String& error);

/** Decrypts in place and shrinks the block to its unpadded size. */
juce::Result decryptMemoryBlockInPlace (const juce::BlowFish& cipher, juce::MemoryBlock& block);

/** Fills the block with the text's UTF-8 bytes. */
void textToMemoryBlock (const juce::String& text, juce::MemoryBlock& block);
