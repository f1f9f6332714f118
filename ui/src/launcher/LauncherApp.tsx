import { useLauncher } from "./controller";
import { LauncherScreen } from "./LauncherScreen";

/** The interface's root: the controller's state drawn by the one screen. */
export function LauncherApp() {
  return <LauncherScreen {...useLauncher()} />;
}
