import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./fonts/fonts.css";
import "./page.css";
import { Image } from "./kit";
import logo from "../assets/quorvander-logo.png";
import art from "../assets/quor.jpg";

// Until the launcher screen mounts here, the page shows the game's art and logo.
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <div className="qk-root" data-name="launcher" style={{ width: "100%", height: "100%" }}>
      <div style={{ position: "absolute", inset: 0 }} data-name="art">
        <Image src={art} dataName="art-image" />
      </div>
      <div style={{ margin: "auto", width: 520, height: 117 }} data-name="lockup">
        <Image src={logo} dataName="logo" />
      </div>
    </div>
  </StrictMode>,
);
