/*
 * Stores the argument texts, then builds pointers into them; Seal must follow the last Add, which
 * may move the strings.
 */
#include "app/program_arguments.h"

#include <utility>

void CProgramArguments::Add(std::string text) {
    m_texts.push_back(std::move(text));
}

void CProgramArguments::Seal() {
    m_values.clear();
    for (std::string& text : m_texts) m_values.push_back(text.data());
    m_values.push_back(nullptr);
}
