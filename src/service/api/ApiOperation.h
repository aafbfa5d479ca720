#pragma once

#include "service/api/ApiClient.h"
#include "service/model/ModelBase.h"

#include <cpprest/details/basic_types.h>
#include <cpprest/json.h>
#include <pplx/pplxtasks.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace org::openapitools::client::api
{

/// One operation of the content service as a row of values. The operation classes keep their
/// operations as rows and send them through send(), so the request pattern exists once:
/// required-parameter check, path parameter, default headers with "Accept" and "User-Agent",
/// JSON body, callApi, status and content-type checks, and the parse of one model, an array
/// of models or nothing.
///
/// Thread contract: a row is constant; send() may run on any number of threads at once, and
/// its continuations run on the task scheduler's threads.
struct ApiOperation
{
    enum class Body
    {
        none, ///< no body; GETs and the log-out
        requiredModel, ///< the JSON of a model that must be given (its name is bodyParameter)
        jsonNull ///< always the JSON null value
    };

    /// What one call adds to its row.
    struct Arguments
    {
        utility::string_t userAgent;
        int64_t pathValue = 0;
        std::shared_ptr<model::ModelBase> body;
    };

    const utility::char_t* className;
    const utility::char_t* name;
    const utility::char_t* method;
    const utility::char_t* path;
    /// Replaces "{" + pathParameter + "}" in the path; null when the path has none.
    const utility::char_t* pathParameter;
    Body body;
    const utility::char_t* bodyParameter;
    /// False for the one operation that sends the configuration's user agent.
    bool userAgentParameter;

    /// Result is void, a shared pointer to a model, or a vector of them (read from a JSON
    /// array). Throws ApiException at once when a required body model is missing; every
    /// failure of the exchange comes out of the task.
    template <class Result>
    pplx::task<Result> send (const std::shared_ptr<ApiClient>& client, const Arguments& arguments) const;

private:
    /// Everything up to the reply's text: throws the synchronous failures, returns the task
    /// of the text that passed the status and content-type checks.
    pplx::task<utility::string_t> exchange (const std::shared_ptr<ApiClient>& client, const Arguments& arguments) const;

    template <class Result>
    static Result readResult (const utility::string_t& text);
};

template <class Result>
pplx::task<Result> ApiOperation::send (const std::shared_ptr<ApiClient>& client, const Arguments& arguments) const
{
    return exchange (client, arguments).then ([] (const utility::string_t& text) { return readResult<Result> (text); });
}

template <class Result>
Result ApiOperation::readResult (const utility::string_t& text)
{
    if constexpr (std::is_void_v<Result>)
    {
        return;
    }
    else if constexpr (model::IsModelPointer<Result>::value)
    {
        auto result = std::make_shared<typename Result::element_type>();
        // A model the reply filled only in part is the caller's to judge.
        result->fromJson (web::json::value::parse (text));
        return result;
    }
    else
    {
        using Element = typename Result::value_type;
        static_assert (model::IsModelPointer<Element>::value, "a result is nothing, a model or a vector of models");
        Result result;
        const web::json::value json = web::json::value::parse (text);
        for (const auto& item : json.as_array())
        {
            auto element = std::make_shared<typename Element::element_type>();
            element->fromJson (item);
            result.push_back (element);
        }
        return result;
    }
}

} // namespace org::openapitools::client::api
