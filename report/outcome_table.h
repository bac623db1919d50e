// The outcome table as quarix-cli lists it (`quarix-cli outcomes`), for scripts and the
// Ansible collection, which take what an outcome means from it.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// One object per outcome, in the table's order: name, text, upgraded, retryable, failure,
// exit_status.
nlohmann::ordered_json OutcomeTableJson();

// A heading and a line per outcome, its columns aligned.
std::vector<std::string> OutcomeTableLines();
