// The devices area's public entry: what others may use (this PC's and the other PCs' rows and printers).
export {
  readDevice,
  readThisDevice,
  registerDevice,
  registerThisDevice,
  thisDevice,
  updateDevicePrinter,
  type DevicePrinterInput,
  type DeviceRow,
} from './devices';
export { hasSeveralDevices, listDevices } from './device_list';
