/*
 * Keeps an unowned pointer to the installed HTTP client; CurrentClient reports a contract failure
 * while it is null.
 */
#include "platform/http.h"

#include "platform/engine.h"

namespace Tervane::Http {

namespace {
Client* current = nullptr;
}

Client& CurrentClient() {
  if (!current) Engine::FailContract("Http::CurrentClient: no HTTP client was installed by the host");
  return *current;
}

void SetCurrentClient(Client* client) { current = client; }

}  // namespace Tervane::Http
