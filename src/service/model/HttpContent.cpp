/*
 * Copies one multipart part's data stream onto an output stream, next to plain accessors for the
 * part's header texts and its shared data stream. writeTo finds the stream's length by seeking to
 * its end, rewinds to the start, and then copies exactly that many bytes in fixed-size chunks. The
 * stream's read position is therefore reset on every call, so a part written twice, or a stream
 * shared by two parts, yields the whole data each time.
 */
#include "service/model/HttpContent.h"

#include <algorithm>
#include <array>

namespace org::openapitools::client::model
{

HttpContent::HttpContent() = default;

HttpContent::~HttpContent() = default;

utility::string_t HttpContent::getContentDisposition() const { return m_ContentDisposition; }
void HttpContent::setContentDisposition (const utility::string_t& contentDisposition) { m_ContentDisposition = contentDisposition; }

utility::string_t HttpContent::getName() const { return m_Name; }
void HttpContent::setName (const utility::string_t& name) { m_Name = name; }

utility::string_t HttpContent::getFileName() const { return m_FileName; }
void HttpContent::setFileName (const utility::string_t& fileName) { m_FileName = fileName; }

utility::string_t HttpContent::getContentType() const { return m_ContentType; }
void HttpContent::setContentType (const utility::string_t& contentType) { m_ContentType = contentType; }

std::shared_ptr<std::istream> HttpContent::getData() const { return m_Data; }
void HttpContent::setData (const std::shared_ptr<std::istream>& data) { m_Data = data; }

std::ostream& HttpContent::writeTo (std::ostream& stream)
{
    if (! m_Data)
        return stream;

    // Measure, rewind and copy a counted number of bytes: streaming the buffer with
    // operator<< sets failbit on an empty stream, and every later write would be lost.
    std::istream& data = *m_Data;
    // Clear leftover eofbit or failbit from an earlier read or write first, because seekg does
    // nothing on a stream whose failbit is set.
    data.clear();
    data.seekg (0, std::ios::end);
    // tellg returns -1 when the stream cannot report a position, so such a stream, like an empty
    // one, takes the length <= 0 exit below and writes nothing.
    const std::streamoff length = data.tellg();
    data.clear();
    data.seekg (0, std::ios::beg);
    if (length <= 0)
        return stream;

    std::array<char, 4096> buffer {};
    std::streamoff remaining = length;
    while (remaining > 0)
    {
        // A 10000-byte stream is read as chunks of 4096, 4096 and 1808 bytes.
        const auto chunk = static_cast<std::streamsize> (std::min<std::streamoff> (remaining, buffer.size()));
        data.read (buffer.data(), chunk);
        const std::streamsize got = data.gcount();
        // A stream that yields fewer bytes than measured ends the copy here instead of looping
        // forever.
        if (got <= 0)
            break;
        stream.write (buffer.data(), got);
        remaining -= got;
    }
    return stream;
}

} // namespace org::openapitools::client::model
