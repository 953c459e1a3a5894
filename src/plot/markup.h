#pragma once
// TeX-like label markup, drawn as plain Unicode text.
//
// Text outside $...$ is kept as it is (\$ gives a dollar sign). Inside $...$:
//  - ^{...} and _{...} (or ^x, _x for one character or one command) become Unicode super- and
//    subscript characters when every character has one; otherwise the group is kept readable
//    as ^x / ^(...) and _x / _(...);
//  - \alpha ... \omega, \Gamma ... \Omega and common symbols (\circ, \cdot, \times, \pm, \mu,
//    \AA, \infty, \approx, \leq, \rightarrow, ...) become their characters; ^\circ is a degree sign;
//  - \mathrm{...}, \text{...} and the other font commands keep their content (with its blanks);
//  - blanks are dropped and '-' is a minus sign, as in mathematics mode;
//  - \frac{a}{b} reads a/b, \sqrt{x} reads √x, accents (\bar, \hat, \tilde, \dot, \vec) combine;
//  - an unknown command is kept as it is written.
// An odd number of unescaped dollar signs means there is no mathematics: the text is kept.
// Example: "Raman shift (cm$^{-1}$)" -> "Raman shift (cm⁻¹)".
#include <QString>
#include <string>

namespace varelix::markup {

QString render(const QString& text);
QString render(const std::string& utf8);

}  // namespace varelix::markup
