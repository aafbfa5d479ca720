#pragma once

#include <juce_core/juce_core.h>

/**
    The one way the program reads JSON from disk. Every reader of a JSON file (the JSON file
    store's three forms, and through them the description files, the compensation bundle, the
    settings and the session tokens) takes its bytes from readBytes and its value from parse,
    so the guards below hold for all of them:

    - Only regular files are read (symbolic links are followed): a pipe would block the reader
      and a device such as /dev/zero never ends. The type is checked on the opened file, so a
      file swapped for a pipe after a check cannot block the read either.
    - A file larger than maximumFileSize is not read: the program's files are small, and the
      parsed value takes many times the text's size in memory.
    - The parser counts its own nesting and refuses text nested deeper than maximumNesting, so
      a small file of brackets cannot exhaust the reading thread's stack. The limit is part of
      the parse, not a scan that would have to agree with the grammar.

    The grammar is the framework's (juce::JSON::parse): the top level is an object or an array,
    and an empty text or one of white space only reads as a void value; what follows the top
    level value is not looked at; strings may also be single-quoted where a value stands; the
    escapes \a \b \f \n \r \t \uXXXX and any other character after a backslash standing for
    itself; a comma may follow the last element. It differs where the framework's parser loses
    data or misbehaves:
    - Escaped surrogate pairs (how the framework's writer and other writers store characters
      outside the basic plane) become their character; a surrogate without its partner becomes
      U+FFFD instead of invalid text.
    - Integers beyond the signed 64-bit range (20 digits and more among them, which overflow
      inside the framework's parser) and numbers beyond the double range read as 0. In range,
      integers are int when they fit in 31 bits and int64 otherwise, as the framework reads them.
    - A minus sign must be followed directly by a digit.

    Errors are described as the framework's parser does: "<line>:<column>: error: <message>".

    Thread contract: stateless; any thread except the audio thread (file I/O, allocation).
*/
namespace JSONFileReader
{
/** Levels of arrays and objects inside one another; the program's files use a few. */
inline constexpr int maximumNesting = 64;

/** The largest file read, in bytes. */
inline constexpr juce::int64 maximumFileSize = 8 * 1024 * 1024;

/** The whole content of a regular file of at most maximumFileSize bytes. Fails with
        "File not found" when the path is empty or names nothing, a folder or anything but a
        regular file, or the file cannot be opened; with "Couldn't parse the file." when it is
        too large or cannot be read. On failure `bytes` is unchanged. */
juce::Result readBytes (const juce::File& file, juce::MemoryBlock& bytes);

/** The text of a file's bytes: UTF-8, or UTF-16 after its byte-order mark; a UTF-8 byte-order
        mark is skipped. Ill-formed sequences (and NUL characters) become U+FFFD, so a text
        written in another encoding reads with marks where its other characters were instead
        of corrupting the framework's string. */
juce::String textOf (const juce::MemoryBlock& bytes);

/** Parses a JSON text under the rules above. On failure `result` is unchanged. */
juce::Result parse (const juce::String& text, juce::var& result);
}
