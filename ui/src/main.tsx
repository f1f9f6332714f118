import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./fonts/fonts.css";
import "./page.css";
import logo from "../assets/quorvander-logo.png";
import art from "../assets/quor.jpg";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <div className="qk-root">
      <img src={art} alt="" />
      <img src={logo} alt="" />
    </div>
  </StrictMode>,
);
