#pragma once

// The client on a stand-in content service, and a common view of how a call ended.

#include "service/api/ApiClient.h"
#include "service/api/ApiConfiguration.h"
#include "service/api/BinauralprofilesApi.h"
#include "service/api/CompensationsApi.h"
#include "service/api/CompensationsbundleApi.h"
#include "service/api/HeadphonesApi.h"
#include "service/api/NewsApi.h"
#include "service/api/RoomsApi.h"
#include "service/api/TrackApi.h"
#include "service/api/UpdateApi.h"
#include "service/api/UserApi.h"
#include "service/model/ApiException.h"
#include "support/StandInContentService.h"

#include <cpprest/json.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace client_test
{

namespace api = org::openapitools::client::api;
namespace model = org::openapitools::client::model;

/// One configuration, one client and every operation object, as the facade builds them,
/// pointed at a stand-in service.
struct ServiceClient
{
    // Fields are initialised in declaration order, not in the order written here. configuration
    // and client are declared above the operation objects, so the client exists before it is
    // handed to them; moving those fields below the operation objects would pass each one an empty
    // pointer.
    explicit ServiceClient (const test_support::StandInContentService& service)
        : configuration (makeConfiguration (service.baseUrl())),
          client (std::make_shared<api::ApiClient> (configuration)),
          user (client),
          bundles (client),
          profiles (client),
          compensations (client),
          update (client),
          headphones (client),
          rooms (client),
          news (client),
          track (client)
    {
    }

    // Each call makes a fresh configuration holding the service's base URL and the fixed agent
    // text, so no two ServiceClient objects share settings.
    static std::shared_ptr<api::ApiConfiguration> makeConfiguration (const std::string& baseUrl)
    {
        auto result = std::make_shared<api::ApiConfiguration>();
        result->setBaseUrl (baseUrl);
        result->setUserAgent (configuredUserAgent);
        return result;
    }

    // One known text, so the user agent a request carries can be compared with a single value.
    static constexpr const char* configuredUserAgent = "Aurelith/1.0.1 (test host)";

    std::shared_ptr<api::ApiConfiguration> configuration;
    std::shared_ptr<api::ApiClient> client;
    api::UserApi user;
    api::CompensationsbundleApi bundles;
    api::BinauralprofilesApi profiles;
    api::CompensationsApi compensations;
    api::UpdateApi update;
    api::HeadphonesApi headphones;
    api::RoomsApi rooms;
    api::NewsApi news;
    api::TrackApi track;
};

inline std::shared_ptr<model::UserLoginInfo> knownLogin()
{
    auto info = std::make_shared<model::UserLoginInfo>();
    info->setUsername (test_support::StandInContentService::knownUser);
    info->setPassword (test_support::StandInContentService::knownPassword);
    return info;
}

/// A result as JSON text: a model's toJson, an array of them, "" for no result.
template <class Model>
std::string summary (const std::shared_ptr<Model>& result)
{
    // A null pointer gives the text "null", the same way a null element is written inside an array
    // summary.
    return result ? result->toJson().serialize() : "null";
}

template <class Model>
std::string summary (const std::vector<std::shared_ptr<Model>>& results)
{
    // Null elements stay in place as JSON null, so the array always has as many items as the
    // vector: {model, nullptr} gives "[{...},null]".
    std::vector<web::json::value> items;
    for (const auto& result : results)
        items.push_back (result ? result->toJson() : web::json::value::null());
    return web::json::value::array (items).serialize();
}

template <class Result>
pplx::task<std::string> summarised (pplx::task<Result> task)
{
    // Overload resolution picks the single-model or vector summary from Result. An exception held
    // by the task passes through this continuation and is thrown again at get() in outcomeOf.
    return task.then ([] (const Result& result) { return summary (result); });
}

inline pplx::task<std::string> summarised (pplx::task<void> task)
{
    // Operations without a result give an empty string, so they run through the same outcomeOf as
    // the others.
    return task.then ([] { return std::string(); });
}

// Only ApiException fills status and content; every caught failure fills message; only "ok" fills
// result.
struct Outcome
{
    /// "ok", "ApiException", "json_exception", "http_exception", "uri_exception" or "exception"
    std::string kind;
    // True when call() itself threw before returning a task, as opposed to the task failing later.
    bool thrownAtCall = false;
    int status = 0;
    std::string message;
    std::string content;
    std::string result;
};

// Copies whatever the stream still holds from its current read position, which moves that
// position. A null pointer gives the marker "<no content>", so a missing body can be told apart
// from an empty one.
inline std::string readAll (const std::shared_ptr<std::istream>& stream)
{
    if (! stream)
        return "<no content>";
    std::ostringstream text;
    text << stream->rdbuf();
    return text.str();
}

/// Runs the call and waits for its task; failures are caught and described, and whether they
/// came before a task existed is noted.
inline Outcome outcomeOf (const std::function<pplx::task<std::string>()>& call)
{
    Outcome outcome;
    bool called = false;
    try
    {
        auto task = call();
        // Set only after call() has returned. An exception thrown by call() leaves it false, and
        // one thrown by task.get() leaves it true.
        called = true;
        outcome.result = task.get();
        outcome.kind = "ok";
    }
    catch (const api::ApiException& e)
    {
        outcome.kind = "ApiException";
        // The error code's number is the HTTP status the exception was built with.
        outcome.status = e.error_code().value();
        outcome.message = e.what();
        outcome.content = readAll (e.getContent());
    }
    catch (const web::json::json_exception& e)
    {
        outcome.kind = "json_exception";
        outcome.message = e.what();
    }
    catch (const web::http::http_exception& e)
    {
        outcome.kind = "http_exception";
        outcome.message = e.what();
    }
    catch (const web::uri_exception& e)
    {
        outcome.kind = "uri_exception";
        outcome.message = e.what();
    }
    catch (const std::exception& e)
    {
        outcome.kind = "exception";
        outcome.message = e.what();
    }
    // Anything not derived from std::exception is not caught here and leaves this function.
    outcome.thrownAtCall = ! called && outcome.kind != "ok";
    return outcome;
}

} // namespace client_test
