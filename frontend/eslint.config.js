import js from "@eslint/js";
import tseslint from "typescript-eslint";
import solid from "eslint-plugin-solid/configs/typescript";
import globals from "globals";

// Text from outside (store pages, reviews, AI replies, imported files) must only ever
// reach the DOM as text. These selectors reject every API that parses a string as markup.
const markupSinks = [
  {
    selector: "MemberExpression[property.name=/^(innerHTML|outerHTML)$/]",
    message: "Markup sinks are forbidden: insert outside text as text (textContent or JSX).",
  },
  {
    selector: "MemberExpression[computed=true][property.value=/^(innerHTML|outerHTML)$/]",
    message: "Markup sinks are forbidden: insert outside text as text (textContent or JSX).",
  },
  {
    selector:
      "CallExpression[callee.property.name=/^(insertAdjacentHTML|createContextualFragment|setHTMLUnsafe|parseHTMLUnsafe)$/]",
    message: "Markup sinks are forbidden: build elements instead of parsing HTML text.",
  },
  {
    selector: "CallExpression[callee.object.name='document'][callee.property.name=/^(write|writeln)$/]",
    message: "Writing markup into the document is forbidden: insert outside text as text.",
  },
  {
    selector: "JSXAttribute[name.name=/^(innerHTML|outerHTML)$/]",
    message: "Solid's innerHTML prop is forbidden: render outside text as text.",
  },
  {
    selector: "JSXAttribute > JSXNamespacedName[name.name=/^(innerHTML|outerHTML)$/]",
    message: "Solid's innerHTML prop is forbidden: render outside text as text.",
  },
];

export const markupSinkRule = ["error", ...markupSinks];

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**", "e2e/artifacts/**"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}"],
    ...solid,
    languageOptions: {
      ...solid.languageOptions,
      globals: { ...globals.browser },
    },
    rules: {
      ...solid.rules,
      "solid/no-innerhtml": ["error", { allowStatic: false }],
    },
  },
  {
    files: ["**/*.{js,ts,tsx,mjs}"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    rules: {
      "no-restricted-syntax": markupSinkRule,
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
);
