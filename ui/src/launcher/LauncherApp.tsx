import { useEffect } from "react";
import { useLauncher } from "./controller";
import { LauncherScreen } from "./LauncherScreen";

/** The interface's root: the controller's state drawn by the one screen. */
export function LauncherApp() {
  const props = useLauncher();
  // The page speaks the chosen language, for the reader and for the browser's own text rules.
  useEffect(() => {
    document.documentElement.lang = props.locale;
  }, [props.locale]);
  return <LauncherScreen {...props} />;
}
