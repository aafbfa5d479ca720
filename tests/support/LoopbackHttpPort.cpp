#include "support/LoopbackHttpPort.h"

namespace test_support
{

int LoopbackHttpPort::port() const { return m_Acceptor.port(); }

std::string LoopbackHttpPort::baseUrl() const { return "http://127.0.0.1:" + std::to_string (port()) + "/api/v3/aurelith"; }

int LoopbackHttpPort::requests() const { return m_Requests.load(); }

void LoopbackHttpPort::startAccepting (LoopbackAcceptor::Handler onAccept) { m_Acceptor.start (std::move (onAccept)); }

void LoopbackHttpPort::noteRequest() { ++m_Requests; }

void LoopbackHttpPort::stopAccepting() { m_Acceptor.stop(); }

} // namespace test_support
