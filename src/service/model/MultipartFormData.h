#pragma once

#include "service/model/HttpContent.h"
#include "service/model/IHttpBody.h"

#include <cpprest/details/basic_types.h>

#include <map>
#include <memory>
#include <vector>

namespace org::openapitools::client::model
{

/// A multipart/form-data body: its parts in order of adding, a name lookup of the last
/// part per name, and a random boundary fixed at construction.
/// Thread contract: not shared; made, filled and written by one thread.
class MultipartFormData : public IHttpBody
{
public:
    /// Draws a new random (version 4) UUID as the boundary.
    MultipartFormData();
    /// Uses the given boundary; lets a caller (a test) get a reproducible document.
    explicit MultipartFormData (const utility::string_t& boundary);
    ~MultipartFormData() override;

    void writeTo (std::ostream& stream) override;
    /// Appends the part and makes it the lookup entry of its name; a null part is ignored.
    virtual void add (std::shared_ptr<HttpContent> content);
    virtual utility::string_t getBoundary();
    virtual std::shared_ptr<HttpContent> getContent (const utility::string_t& name) const;
    virtual bool hasContent (const utility::string_t& name) const;

private:
    std::vector<std::shared_ptr<HttpContent>> m_Contents;
    utility::string_t m_Boundary;
    std::map<utility::string_t, std::shared_ptr<HttpContent>> m_ContentLookup;
};

} // namespace org::openapitools::client::model
