#include "processor/foundation/JSONFileStore.h"

#include "processor/foundation/JSONFileReader.h"
#include "processor/foundation/LogList.h"

#include <atomic>
#include <filesystem>
#include <optional>
#include <stdexcept>

#if JUCE_WINDOWS
#include <windows.h>
#else
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
const char* const couldNotParse = "Couldn't parse the file.";
const char* const couldNotDecode = "Could not decode.";
const char* const couldNotCreateStream = "Could not create memory output stream.";

constexpr size_t writeBufferSize = 32768;

/** Temporaries older than this belong to a writer that is gone. */
const juce::RelativeTime staleTemporaryAge = juce::RelativeTime::minutes (10);

// ---- Atomic replacement of a file -------------------------------------------------------

juce::String temporaryPrefixFor (const juce::File& target)
{
    return "." + target.getFileName() + ".";
}

juce::String uniqueTemporaryName (const juce::File& target)
{
    static std::atomic<juce::uint32> counter { 0 };
#if JUCE_WINDOWS
    const auto processId = (juce::int64) GetCurrentProcessId();
#else
    const auto processId = (juce::int64) getpid();
#endif
    return temporaryPrefixFor (target) + juce::String (processId) + "-" + juce::String (++counter) + "-"
        + juce::String::toHexString (juce::Time::getHighResolutionTicks()) + ".tmp";
}

void removeStaleTemporaries (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    const auto cutoff = juce::Time::getCurrentTime() - staleTemporaryAge;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, temporaryPrefixFor (target) + "*.tmp",
                                                            juce::File::findFiles))
        if (entry.getModificationTime() < cutoff)
            entry.getFile().deleteFile();
}

/** Pushes a file's (or folder's) data to the disk, so a rename never exposes an empty file
        after a power loss. Best effort: a failure here leaves the write as the system keeps it. */
void syncToDisk (const juce::File& file, bool isFolder)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (file, isFolder);
#else
    const int fd = ::open (file.getFullPathName().toRawUTF8(), isFolder ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
#endif
}

bool renameOver (const juce::File& source, const juce::File& target)
{
#if JUCE_WINDOWS
    return MoveFileExW (source.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        != 0;
#else
    return std::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
#endif
}

/** Links followed before a write gives up: a longer chain is taken for a loop. */
constexpr int maximumLinkHops = 40;

/** The file a write replaces. A symbolic link (or a chain of them) is followed to its
        target, so that the link stays a link and its target gets the content; the target's
        folder is taken with its own links and ".." resolved, as the system resolves them.
        Nothing when the chain does not end. */
std::optional<juce::File> resolveLinks (const juce::File& target)
{
    namespace fs = std::filesystem;
    auto path = fs::u8path (target.getFullPathName().toStdString());
    for (int hops = 0;; ++hops)
    {
        std::error_code error;
        if (! fs::is_symlink (fs::symlink_status (path, error)))
            break;
        if (hops == maximumLinkHops)
            return std::nullopt;
        const auto next = fs::read_symlink (path, error);
        if (error)
            return std::nullopt;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }

    std::error_code error;
    const auto folder = fs::canonical (path.parent_path(), error);
    if (! error)
        path = folder / path.filename();
    return juce::File (juce::String::fromUTF8 (path.u8string().c_str()));
}

#if ! JUCE_WINDOWS
/** The permission bits of an existing regular file. */
std::optional<mode_t> permissionsOf (const juce::File& file)
{
    struct stat status
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0 || ! S_ISREG (status.st_mode))
        return std::nullopt;
    return status.st_mode & 07777;
}
#endif

/** Creates the temporary empty. When the target exists, the temporary is made readable by its
        owner only, so that the content of an owner-only file is never readable by others on
        the way; it takes the target's permissions once it is written. */
bool createTemporary (const juce::File& temporary, bool restricted)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (restricted);
    return temporary.create().wasOk();
#else
    const int fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                           restricted ? 0600 : 0644);
    if (fd < 0)
        return false;
    ::close (fd);
    return true;
#endif
}

/** Whether something other than a regular file stands at the path (the path itself, not
        followed: the caller has resolved the links already). */
bool holdsOtherThanRegularFile (const juce::File& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const auto status = fs::symlink_status (fs::u8path (path.getFullPathName().toStdString()), error);
    return ! error && fs::exists (status) && ! fs::is_regular_file (status);
}
}

juce::Result writeFileReplacing (const juce::File& requestedTarget, const void* data, size_t size)
{
    if (requestedTarget.getFullPathName().isEmpty())
        return juce::Result::fail (couldNotCreateStream);
    const auto resolved = resolveLinks (requestedTarget);
    if (! resolved.has_value())
        return juce::Result::fail (couldNotCreateStream);
    const auto& target = *resolved;

    // The rename would put the file in place of whatever the path holds: a device node (as
    // root, /dev/zero itself), a pipe, a socket, a folder.
    if (holdsOtherThanRegularFile (target))
    {
        addLogMessage ("Not a regular file, not written: " + requestedTarget.getFullPathName()
                       + (target == requestedTarget ? juce::String() : " (leads to " + target.getFullPathName() + ")"));
        return juce::Result::fail (couldNotCreateStream);
    }

#if ! JUCE_WINDOWS
    const auto permissions = permissionsOf (target);
#endif

    removeStaleTemporaries (target);
    const auto temporary = target.getSiblingFile (uniqueTemporaryName (target));
#if JUCE_WINDOWS
    if (! createTemporary (temporary, false))
#else
    if (! createTemporary (temporary, permissions.has_value()))
#endif
        return juce::Result::fail (couldNotCreateStream);

    bool written = false;
    {
        juce::FileOutputStream out (temporary, writeBufferSize);
        if (! out.failedToOpen())
        {
            written = out.setPosition (0) && out.truncate().wasOk() && out.write (data, size);
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

#if ! JUCE_WINDOWS
    if (written && permissions.has_value())
        written = ::chmod (temporary.getFullPathName().toRawUTF8(), *permissions) == 0;
#endif

    if (written)
        syncToDisk (temporary, false);

    if (! written || ! renameOver (temporary, target))
    {
        temporary.deleteFile();
        return juce::Result::fail (couldNotCreateStream);
    }

    syncToDisk (target.getParentDirectory(), true);
    return juce::Result::ok();
}

namespace
{

/** Runs a write, turning exceptions into the result texts. */
template <typename Function>
juce::Result guardedWrite (Function&& write)
{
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
    if (! decodedWhole || text.trim().isEmpty() || JSONFileReader::parse (text, parsed).failed() || parsed.isVoid())
    {
        target = juce::var();
        return juce::Result::fail (couldNotParse);
    }

    target = parsed;
    return juce::Result::ok();
}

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
    const auto decrypted = decryptMemoryBlock (content, base64OfText (keyText), error);
    if (error.isNotEmpty())
        return juce::Result::fail (error);

    return parseBase64JSON (decrypted, target);
}

juce::Result writeEncryptedJSONFile (const juce::File& file, const juce::var& value, const juce::String& keyText)
{
    return guardedWrite ([&] {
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
    const auto size = cipher.decrypt (block.getData(), block.getSize());
    if (size < 0)
        return juce::Result::fail (couldNotDecode);

    block.setSize ((size_t) size);
    return juce::Result::ok();
}

void textToMemoryBlock (const juce::String& text, juce::MemoryBlock& block)
{
    block.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
