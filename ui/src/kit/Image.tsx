import { cx } from "./classes";
import type { IconSize } from "./Icon";

export interface ImageProps {
  src?: string;
  size?: IconSize;
  dim?: boolean;
  dataName?: string;
}

export function Image({ src = "", size = "fill", dim = false, dataName = "image" }: ImageProps) {
  return (
    <img
      className={cx("qk-image", `qk-image--${size}`, src === "" && "qk-image--none", dim && "qk-image--dim")}
      src={src === "" ? undefined : src}
      alt=""
      draggable={false}
      data-name={dataName}
    />
  );
}
