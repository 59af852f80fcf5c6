/*
 * Parses the engine's settings from an initialisation text and then from environment variables,
 * starting from the defaults of EngineSettings. Each "name=value" pair goes through Apply, which
 * matches names without regard to letter case. A later pair for the same name overrides an earlier
 * one, and environment values override the text.
 */
#include "settings.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace cvengine {

namespace {

// Folds only the ASCII letters A to Z, so any other byte must match exactly.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Leaves *value unchanged unless the whole text is decimal digits that fit in 32 bits. So "",
// "12ms", "-1" and "4294967296" are all ignored.
void SetNumber(std::string_view text, uint32_t* value) {
  uint32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc() && end == text.data() + text.size()) *value = v;
}

void Apply(std::string_view name, std::string_view value, EngineSettings* s) {
  if (SameWord(name, "LockLimit")) {
    SetNumber(value, &s->lock_limit);
  } else if (SameWord(name, "BusyWaitMs")) {
    SetNumber(value, &s->busy_ms);
  } else if (SameWord(name, "Backend")) {
    if (SameWord(value, "sqlite")) {
      s->backend = "sqlite";
    } else if (SameWord(value, "postgres") || SameWord(value, "postgresql")) {
      s->backend = "postgres";
    } else {
      // Kept as given: a backend the engine does not know opens nothing,
      // rather than another backend's data.
      s->backend = std::string(value);
    }
  } else if (SameWord(name, "PgConnection")) {
    s->pg_connection = std::string(value);
  }
}

// An unset or empty variable leaves the setting as the text left it.
void ApplyEnvironment(const char* variable, std::string_view name, EngineSettings* s) {
  if (const char* value = std::getenv(variable); value && *value) Apply(name, value, s);
}

}  // namespace

EngineSettings LoadEngineSettings(std::string_view text) {
  EngineSettings s;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("; \t\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    // A connection string keeps its blanks: it runs to the next ";".
    if (SameWord(text.substr(at, std::min(end, at + 13) - at), "PgConnection=")) {
      end = text.find(';', at);
      if (end == std::string_view::npos) end = text.size();
    }
    std::string_view pair = text.substr(at, end - at);
    // The split is at the first "=", so a value keeps any later "=". Empty tokens and tokens
    // without "=" are skipped.
    if (size_t eq = pair.find('='); eq != std::string_view::npos) {
      Apply(pair.substr(0, eq), pair.substr(eq + 1), &s);
    }
    at = end + 1;
  }
  // Read after the text, so these variables override it.
  ApplyEnvironment("CV_ENGINE_LOCK_LIMIT", "LockLimit", &s);
  ApplyEnvironment("CV_ENGINE_BUSY_MS", "BusyWaitMs", &s);
  ApplyEnvironment("CV_ENGINE_BACKEND", "Backend", &s);
  ApplyEnvironment("CV_ENGINE_PG_CONNECTION", "PgConnection", &s);
  return s;
}

}  // namespace cvengine
