// The page's JavaScript, its tests and the CI's scripts, linted from the
// project's root: `npm run lint` in web/ (which runs it there), as CI does.
import js from "@eslint/js";
import globals from "globals";

export default [
  { ignores: ["**/node_modules/", "build/", "web/build/"] },
  js.configs.recommended,
  {
    files: ["web/src/**/*.js"],
    languageOptions: { globals: { ...globals.browser } },
  },
  {
    // Node scripts whose callbacks also run in the page under test.
    files: ["web/test/**/*.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: [".ci/**/*.mjs"],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    rules: {
      // The page's job is to show control characters, so its patterns name
      // them on purpose.
      "no-control-regex": "off",
    },
  },
];
