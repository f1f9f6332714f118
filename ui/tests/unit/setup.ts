import { readFileSync } from "node:fs";
import { join } from "node:path";
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

// The kit reads its tint colours, spin duration and spacing from the theme on the document root.
const theme = readFileSync(join(import.meta.dirname, "../../src/kit/theme.css"), "utf8");
const style = document.createElement("style");
style.textContent = theme;
document.head.append(style);

afterEach(() => cleanup());
